// Writes the expected outputs of Go's encoding/json used by the json tests:
//
//	GO111MODULE=off go run main.go
//
// encode.tsv and decode.tsv hold one case a line: kind, input and expected
// text, the last two hex-encoded so that any byte survives.
package main

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"math"
	"os"
	"strings"
	"time"
)

func line(w *strings.Builder, kind string, in, out []byte) {
	fmt.Fprintf(w, "%s\t%s\t%s\n", kind, hex.EncodeToString(in), hex.EncodeToString(out))
}

func marshal(v interface{}, html bool) []byte {
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetEscapeHTML(html)
	if err := enc.Encode(v); err != nil {
		return []byte("ERR:" + err.Error())
	}
	return bytes.TrimSuffix(buf.Bytes(), []byte("\n"))
}

var strs = []string{
	"", "plain", "quote\" back\\ slash/", "<a href=\"x\">&amp;</a>", "\n\r\t\b\f\x00\x01\x1f\x7f",
	"caf\u00e9 \u4e16\u754c \U0001F600", "line\u2028sep\u2029", "bad \xff byte", "\xc3\x28",
	"\xe2\x82", "\xed\xa0\x80 surrogate", "\xf4\x90\x80\x80 too big", "\xc0\x80 overlong",
	"\xef\xbf\xbd already", "tail \xe2\x82\xac", strings.Repeat("long string with \"quotes\" ", 4),
}

var floats = []float64{0, 1, -1, 0.1, 1.5, 100, 1e20, 1e21, 1e-6, 1e-7, 123456789, 1.7976931348623157e308,
	5e-324, 2.5e-7, 12345678.9, 0.000001234, 1e100, -1e-100, 3.141592653589793, 0.3 * 3, 1e6, 9007199254740993,
	math.Copysign(0, -1), math.NaN(), math.Inf(1), math.Inf(-1)}

var floats32 = []float32{0.1, 1.1, 16777216, 3.4028235e38, 1e-7, 1e-6, 0.3333333, 100000, 1e21, 1e20}

var numbers = []string{"0", "-0", "1.50", "12345678901234567890", "1e400", "-1.5E-3", "", "01", "1.", "abc", "+1", "0x10"}

var docs = []string{
	`{"b":1,"a":[true,false,null],"c":{"z":"1.50","y":1.50}}`,
	` [ 1 , 2.0 , -3e2 , 12345678901234567890 ] `,
	`{"dup":1,"dup":2}`,
	`"\u00e9\ud83d\ude00\ud800x\udc00\u0041\/"`,
	"\"raw \xff byte \xe2\x82\"", `"\`, `"\ud83d`, `"\ud83d\u`, `[-]`, `{"a":tru}`,
	`{}`, `[]`, `0`, `-0.0e+0`, `"<&>"`,
	`{"a":`, `[1,2`, `[1,]`, `{"a" 1}`, `{"a":1,}`, `{1:2}`, `[1 2]`, `{"a":1 "b":2}`,
	`tru`, `trux`, `nul`, `fals3`, `-`, `-a`, `01`, `1.`, `1.e3`, `1e`, `1e+`, `1ex`, `.5`,
	`"abc`, "\"a\x01b\"", `"\x"`, `"\u12g4"`, `"\u12`, `[1] [2]`, `{} x`, `x`, `'a'`, "\xff",
	`{"a":[{"b":[{"c":1}]}]}`, "\t\n {\"k\" : \"v\" } \r\n", `[1e400]`, `[1e-400]`, `]`, `"a"b`,
}

type Meta struct {
	Name   string            `json:"name"`
	Labels map[string]string `json:"labels,omitempty"`
}

type Container struct {
	Image string `json:"image"`
	Port  int    `json:"port,omitempty"`
}

type Status struct {
	Ready   bool    `json:"ready"`
	Ratio   float64 `json:"ratio"`
	Small32 float32 `json:"small32"`
}

// Price writes its exact decimal text as a JSON number.
type Price struct{ text string }

func (p Price) MarshalJSON() ([]byte, error) {
	if p.text == "" {
		return []byte("0"), nil
	}
	return []byte(p.text), nil
}

func (p *Price) UnmarshalJSON(b []byte) error {
	p.text = string(b)
	return nil
}

type Pod struct {
	Meta       `json:",inline"`
	*Status    `json:"status,omitempty"`
	Phase      string               `json:"phase,omitempty"`
	Replicas   *int                 `json:"replicas,omitempty"`
	Containers []Container          `json:"containers"`
	Empty      []Container          `json:"empty"`
	ByName     map[string]Container `json:"byName"`
	Secret     string               `json:"-"`
	Note       string               `json:"note,omitempty"`
	Wait       time.Duration        `json:"wait"`
	Created    time.Time            `json:"created"`
	Extra      interface{}          `json:"extra"`
	Cost       Price                `json:"cost"`
}

func main() {
	var enc strings.Builder
	for _, s := range strs {
		line(&enc, "str", []byte(s), marshal(s, true))
		line(&enc, "strnohtml", []byte(s), marshal(s, false))
	}
	for _, f := range floats {
		line(&enc, "f64", []byte(fmt.Sprint(math.Float64bits(f))), marshal(f, true))
	}
	for _, f := range floats32 {
		line(&enc, "f32", []byte(fmt.Sprint(math.Float32bits(f))), marshal(f, true))
	}
	for _, n := range numbers {
		line(&enc, "num", []byte(n), marshal(json.Number(n), true))
	}
	os.WriteFile("../encode.tsv", []byte(enc.String()), 0o644)

	var dec strings.Builder
	for _, d := range docs {
		var v interface{}
		err := json.Unmarshal([]byte(d), &v)
		var out []byte
		var se *json.SyntaxError
		switch {
		case errors.As(err, &se):
			out = []byte(fmt.Sprintf("ERR:%s\t%d", se.Error(), se.Offset))
		case err != nil:
			out = []byte("ERR:" + err.Error())
		default:
			out = marshal(v, true)
		}
		line(&dec, "generic", []byte(d), out)
		if err == nil {
			d2 := json.NewDecoder(strings.NewReader(d))
			d2.UseNumber()
			var n interface{}
			if err := d2.Decode(&n); err != nil {
				panic(err)
			}
			line(&dec, "exact", []byte(d), marshal(n, true))
		}
	}
	os.WriteFile("../decode.tsv", []byte(dec.String()), 0o644)

	three := 3
	pod := Pod{
		Meta:       Meta{Name: "web", Labels: map[string]string{"b": "2", "a": "1"}},
		Status:     &Status{Ready: true, Ratio: 0.25, Small32: 0.1},
		Replicas:   &three,
		Containers: []Container{{"nginx:1.25", 80}, {"sidecar", 0}},
		ByName:     map[string]Container{},
		Secret:     "hidden",
		Wait:       1500 * time.Millisecond,
		Created:    time.Date(2024, 2, 29, 12, 30, 0, 120000000, time.UTC),
		Extra:      map[string]interface{}{"z": []interface{}{1, "<x>"}, "a": nil},
		Cost:       Price{"19.990"},
	}
	var recs strings.Builder
	recs.Write(marshal(pod, true))
	recs.WriteString("\n")
	ind, _ := json.MarshalIndent(pod, ">", "\t")
	recs.Write(ind)
	recs.WriteString("\n")
	bare := Pod{Meta: Meta{Name: "bare"}}
	recs.Write(marshal(bare, true))
	recs.WriteString("\n")
	os.WriteFile("../records.txt", []byte(recs.String()), 0o644)
}

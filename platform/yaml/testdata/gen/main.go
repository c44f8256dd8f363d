// Produces the expected outputs in this folder with Go's yaml.v3:
//
//	cd platform/yaml/testdata && GO111MODULE=off GOPATH=/usr/share/gocode go run gen/main.go
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"fmt"
	"io"
	"os"
	"path/filepath"
	"sort"
	"strings"

	"gopkg.in/yaml.v3"
)

func must(err error) {
	if err != nil {
		panic(err)
	}
}

// data decoded into nodes and encoded back with indentation 2.
func roundtrip(data []byte) []byte {
	dec := yaml.NewDecoder(bytes.NewReader(data))
	var out bytes.Buffer
	enc := yaml.NewEncoder(&out)
	enc.SetIndent(2)
	docs := 0
	for ; ; docs++ {
		var n yaml.Node
		err := dec.Decode(&n)
		if err == io.EOF {
			break
		}
		must(err)
		must(enc.Encode(&n))
	}
	// A text of no document leaves the encoder nothing to close.
	if docs > 0 {
		must(enc.Close())
	}
	return out.Bytes()
}

// roundtrip/NAME.yaml -> roundtrip/NAME.out: the text read and written
// back; and roundtrip/NAME.again, what that writes when read again, where it
// is not the same text.
func roundtrips() {
	files, _ := filepath.Glob("roundtrip/*.yaml")
	for _, f := range files {
		data, err := os.ReadFile(f)
		must(err)
		out := roundtrip(data)
		base := strings.TrimSuffix(f, ".yaml")
		must(os.WriteFile(base+".out", out, 0o644))
		os.Remove(base + ".again")
		if again := roundtrip(out); !bytes.Equal(again, out) {
			must(os.WriteFile(base+".again", again, 0o644))
		}
	}
}

// lines of a JSON list of strings
func readList(path string) []string {
	data, err := os.ReadFile(path)
	must(err)
	var list []string
	must(json.Unmarshal(data, &list))
	return list
}

// strings.json -> strings.out: each string as a !!str node under key k, and
// as a Go string marshalled under key k, one JSON pair per line.
func stringsOut() {
	var out bytes.Buffer
	for _, s := range readList("strings.json") {
		var node bytes.Buffer
		enc := yaml.NewEncoder(&node)
		enc.SetIndent(2)
		n := &yaml.Node{Kind: yaml.MappingNode, Content: []*yaml.Node{
			{Kind: yaml.ScalarNode, Value: "k"}, {Kind: yaml.ScalarNode, Value: s, Tag: "!!str"}}}
		must(enc.Encode(n))
		must(enc.Close())
		var val bytes.Buffer
		enc = yaml.NewEncoder(&val)
		enc.SetIndent(2)
		must(enc.Encode(map[string]interface{}{"k": s}))
		must(enc.Close())
		line, _ := json.Marshal([]string{s, node.String(), val.String()})
		out.Write(line)
		out.WriteByte('\n')
	}
	must(os.WriteFile("strings.out", out.Bytes(), 0o644))
}

// scalars.json -> scalars.out: each plain scalar decoded into interface{},
// as "%T %v".
func scalarsOut() {
	var out bytes.Buffer
	for _, s := range readList("scalars.json") {
		var v interface{}
		err := yaml.Unmarshal([]byte("k: "+s), &v)
		var res string
		if err != nil {
			res = "error " + err.Error()
		} else {
			x := v.(map[string]interface{})["k"]
			res = fmt.Sprintf("%T %v", x, x)
		}
		line, _ := json.Marshal([]string{s, res})
		out.Write(line)
		out.WriteByte('\n')
	}
	must(os.WriteFile("scalars.out", out.Bytes(), 0o644))
}

// keys.json -> keys.out: the keys in the order yaml.v3 writes a Go map.
func keysOut() {
	m := map[string]int{}
	for _, k := range readList("keys.json") {
		m[k] = 0
	}
	data, err := yaml.Marshal(m)
	must(err)
	var keys []string
	sc := bufio.NewScanner(bytes.NewReader(data))
	for sc.Scan() {
		var one map[string]int
		must(yaml.Unmarshal(sc.Bytes(), &one))
		for k := range one {
			keys = append(keys, k)
		}
	}
	line, _ := json.Marshal(keys)
	must(os.WriteFile("keys.out", append(line, '\n'), 0o644))
}

// errors.json -> errors.out: the message for each invalid document, decoded
// into interface{}.
func errorsOut() {
	var out bytes.Buffer
	for _, s := range readList("errors.json") {
		var v interface{}
		err := yaml.Unmarshal([]byte(s), &v)
		msg := "ok"
		if err != nil {
			msg = err.Error()
		}
		line, _ := json.Marshal([]string{s, msg})
		out.Write(line)
		out.WriteByte('\n')
	}
	must(os.WriteFile("errors.out", out.Bytes(), 0o644))
}

func main() {
	roundtrips()
	stringsOut()
	scalarsOut()
	keysOut()
	errorsOut()
	_ = sort.Strings
}

// Command gen runs every case of cases.txt through Go's text/template with
// the sprig text functions and writes the results as the fixture file the
// C++ tests read. Run offline from this folder:
//
//	GO111MODULE=off GOPATH=/usr/share/gocode go run main.go < cases.txt > ../exec_cases.txt
//	GO111MODULE=off GOPATH=/usr/share/gocode go run main.go -sprig < sprig_cases.txt > ../sprig_cases.txt
//
// Without -sprig only Go's predefined functions exist.
//
// A case is a block of sections, each starting with a line "-- NAME --":
// "case" (its name on the next line), "template", "data" (JSON, optional),
// "option" (optional, e.g. missingkey=zero). The output repeats each case
// with an "output" or an "error" section added; a "parse-error" section
// means that parsing failed.
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"os"
	"strings"
	"text/template"

	"github.com/Masterminds/sprig"
)

type testCase struct {
	name, tmpl, data, option string
}

func readCases(r io.Reader) []testCase {
	var cases []testCase
	var cur *testCase
	var section string
	var buf []string
	flush := func() {
		if cur == nil || section == "" {
			return
		}
		text := strings.Join(buf, "\n")
		switch section {
		case "case":
			cur.name = strings.TrimSpace(text)
		case "template":
			cur.tmpl = text
		case "data":
			cur.data = text
		case "option":
			cur.option = strings.TrimSpace(text)
		}
		buf = nil
	}
	sc := bufio.NewScanner(r)
	sc.Buffer(make([]byte, 1<<20), 1<<20)
	for sc.Scan() {
		line := sc.Text()
		if strings.HasPrefix(line, "-- ") && strings.HasSuffix(line, " --") {
			flush()
			section = strings.TrimSuffix(strings.TrimPrefix(line, "-- "), " --")
			if section == "case" {
				cases = append(cases, testCase{})
				cur = &cases[len(cases)-1]
			}
			continue
		}
		buf = append(buf, line)
	}
	flush()
	return cases
}

// decode reads JSON the way Kubernetes tools hand it to templates: integers
// that fit as int64, every other number as float64.
func decode(text string) (interface{}, error) {
	if strings.TrimSpace(text) == "" {
		return nil, nil
	}
	d := json.NewDecoder(strings.NewReader(text))
	d.UseNumber()
	var v interface{}
	if err := d.Decode(&v); err != nil {
		return nil, err
	}
	return convert(v), nil
}

func convert(v interface{}) interface{} {
	switch x := v.(type) {
	case json.Number:
		if i, err := x.Int64(); err == nil {
			return i
		}
		f, _ := x.Float64()
		return f
	case []interface{}:
		for i := range x {
			x[i] = convert(x[i])
		}
		return x
	case map[string]interface{}:
		for k := range x {
			x[k] = convert(x[k])
		}
		return x
	}
	return v
}

func main() {
	withSprig := flag.Bool("sprig", false, "add the sprig text functions")
	flag.Parse()
	cases := readCases(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for _, c := range cases {
		fmt.Fprintf(out, "-- case --\n%s\n-- template --\n%s\n", c.name, c.tmpl)
		if c.data != "" {
			fmt.Fprintf(out, "-- data --\n%s\n", c.data)
		}
		if c.option != "" {
			fmt.Fprintf(out, "-- option --\n%s\n", c.option)
		}
		data, err := decode(c.data)
		if err != nil {
			fmt.Fprintf(os.Stderr, "%s: bad data: %v\n", c.name, err)
			os.Exit(1)
		}
		t := template.New("t")
		if *withSprig {
			t.Funcs(sprig.TxtFuncMap())
		}
		if c.option != "" {
			t.Option(c.option)
		}
		t, err = t.Parse(c.tmpl)
		if err != nil {
			fmt.Fprintf(out, "-- parse-error --\n%s\n", err)
			continue
		}
		var b bytes.Buffer
		if err := t.Execute(&b, data); err != nil {
			fmt.Fprintf(out, "-- error --\n%s\n", err)
			continue
		}
		fmt.Fprintf(out, "-- output --\n%s\n-- end --\n", b.String())
	}
}

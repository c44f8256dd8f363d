// Command gen writes the expected outputs of the CSV and column-alignment
// tests, as produced by Go's encoding/csv and text/tabwriter.
//
// Run from platform/text/testdata:
//
//	GO111MODULE=off go run ./gen
//
// Each output file is tab-separated with a header line; within a field
// backslash, tab, newline, carriage return and other control bytes are
// written as \\, \t, \n, \r and \xNN. A list of records is joined by \x1e,
// each record written as its field count, a colon and its fields joined by
// \x1f.
package main

import (
	"bufio"
	"bytes"
	"encoding/csv"
	"errors"
	"fmt"
	"os"
	"strings"
	"text/tabwriter"
)

func esc(s string) string {
	var b strings.Builder
	for i := 0; i < len(s); i++ {
		c := s[i]
		switch {
		case c == '\\':
			b.WriteString(`\\`)
		case c == '\t':
			b.WriteString(`\t`)
		case c == '\n':
			b.WriteString(`\n`)
		case c == '\r':
			b.WriteString(`\r`)
		case c < 0x20 || c == 0x7f:
			fmt.Fprintf(&b, `\x%02x`, c)
		default:
			b.WriteByte(c)
		}
	}
	return b.String()
}

type table struct {
	f *os.File
	w *bufio.Writer
}

func newTable(name string, cols ...string) *table {
	f, err := os.Create(name)
	if err != nil {
		panic(err)
	}
	t := &table{f, bufio.NewWriter(f)}
	t.row(cols...)
	return t
}

func (t *table) row(fields ...string) {
	for i, f := range fields {
		if i > 0 {
			t.w.WriteByte('\t')
		}
		t.w.WriteString(esc(f))
	}
	t.w.WriteByte('\n')
}

func (t *table) close() {
	t.w.Flush()
	t.f.Close()
}

func errText(err error) string {
	if err == nil {
		return ""
	}
	return err.Error()
}

func joinRecords(records [][]string) string {
	var parts []string
	for _, r := range records {
		parts = append(parts, fmt.Sprintf("%d:%s", len(r), strings.Join(r, "\x1f")))
	}
	return strings.Join(parts, "\x1e")
}

type writeCase struct {
	comma   rune
	crlf    bool
	records [][]string
}

var writeCases = []writeCase{
	{',', false, [][]string{{"abc"}}},
	{',', true, [][]string{{"abc"}}},
	{',', false, [][]string{{`"abc"`}}},
	{',', false, [][]string{{`a"b`}}},
	{',', false, [][]string{{`"a"b"`}}},
	{',', false, [][]string{{" abc"}}},
	{',', false, [][]string{{"abc "}}},
	{',', false, [][]string{{"\tabc"}}},
	{',', false, [][]string{{"\u00a0abc"}}},
	{',', false, [][]string{{"\u2003abc"}}},
	{',', false, [][]string{{"abc,def"}}},
	{',', false, [][]string{{"abc", "def"}}},
	{',', false, [][]string{{"abc"}, {"def"}}},
	{',', false, [][]string{{"abc\ndef"}}},
	{',', true, [][]string{{"abc\ndef"}}},
	{',', false, [][]string{{"abc\rdef"}}},
	{',', true, [][]string{{"abc\rdef"}}},
	{',', true, [][]string{{"abc\r\ndef"}}},
	{',', false, [][]string{{""}}},
	{',', false, [][]string{{"", ""}}},
	{',', false, [][]string{{"", "", ""}}},
	{',', false, [][]string{{"", "", "a"}}},
	{',', false, [][]string{{"", "a", ""}}},
	{',', false, [][]string{{"a", "", ""}}},
	{',', false, [][]string{{" ", "a", ""}}},
	{',', false, [][]string{{"\\."}}},
	{',', false, [][]string{{"\\.", "x\\."}}},
	{',', false, [][]string{{"x09\x41\xb4\x1c", "aktau"}}},
	{',', false, [][]string{{",x09\x41\xb4\x1c", "aktau"}}},
	{'|', false, [][]string{{"a", "a|b", "a,b"}}},
	{';', true, [][]string{{"a;b", "c\nd", "e"}}},
	{'\t', false, [][]string{{"a\tb", "c", " d"}}},
	{'☺', false, [][]string{{"a☺b", "c", "☺"}}},
	{',', false, [][]string{{"name", "impact_(cpu/memory)", "labels"}, {"web", "10%", "app=web,tier=db"}}},
	{',', false, [][]string{{}}},
	{'"', false, [][]string{{"a"}}},
	{'\n', false, [][]string{{"a"}}},
	{0, false, [][]string{{"a"}}},
}

func writeRows() {
	t := newTable("csv_write.tsv", "comma", "crlf", "records", "error", "output")
	defer t.close()
	for _, c := range writeCases {
		var buf bytes.Buffer
		w := csv.NewWriter(&buf)
		w.Comma = c.comma
		w.UseCRLF = c.crlf
		err := w.WriteAll(c.records)
		crlf := "false"
		if c.crlf {
			crlf = "true"
		}
		t.row(fmt.Sprint(int(c.comma)), crlf, joinRecords(c.records), errText(err), buf.String())
	}
}

type readCase struct {
	input            string
	comma            rune
	comment          rune
	fieldsPerRecord  int
	lazyQuotes       bool
	trimLeadingSpace bool
}

var readCases = []readCase{
	{input: "a,b,c\n"},
	{input: "a,b,c\r\nd,e,f\r\n"},
	{input: "a,b,c"},
	{input: "a,b,c\r"},
	{input: "a,\"b\nc\"d,e"},
	{input: "\"a\"\"b\",c\n"},
	{input: "\"\"\n"},
	{input: "a,,\n,,\n"},
	{input: "\n\n\na,b\n\n\nc,d\n\n"},
	{input: "a,\"b\r\nc\",d\r\n"},
	{input: "\"a\rb\"\n"},
	{input: "a\rb,c\n"},
	{input: "#c\na,b\n#x,y\n", comment: '#'},
	{input: "#c\na,b\n", comment: 0},
	{input: "a;b;c\n", comma: ';'},
	{input: "a\tb\t\"c\td\"\n", comma: '\t'},
	{input: "a☺b☺\"c☺d\"\n", comma: '☺'},
	{input: "a,b\nc,d,e\n", fieldsPerRecord: 0},
	{input: "a,b\nc,d,e\n", fieldsPerRecord: 2},
	{input: "a,b\nc,d,e\n", fieldsPerRecord: -1},
	{input: "a,b,c\n", fieldsPerRecord: 2},
	{input: "a,b\n\"c\nd\",e,f\n", fieldsPerRecord: 2},
	{input: "a \"word\",\"b\"\n"},
	{input: "a \"word\",\"b\"\n", lazyQuotes: true},
	{input: "ab\"c\n"},
	{input: "a,ab\"c\n"},
	{input: "\"abc\"x,d\n"},
	{input: "\"abc\"x,d\n", lazyQuotes: true},
	{input: "\"abc\"\"x,d\n"},
	{input: "\"abc\n"},
	{input: "\"abc\n", lazyQuotes: true},
	{input: "a,\"b\nc"},
	{input: "a,\"b\nc\"\"\n\"x\n"},
	{input: "x\n\"a\nb\nc\"\"d\"e,f\n"},
	{input: "\"a\"b\"c\"\n", lazyQuotes: true},
	{input: "a\"\"b,c\n", lazyQuotes: true},
	{input: "\"\"\"\"\n"},
	{input: "\"\"\"\n"},
	{input: "\"\"\"\n", lazyQuotes: true},
	{input: " a,  b,\t c\n", trimLeadingSpace: true},
	{input: " a,  b,\t c\n"},
	{input: "a,  \n", trimLeadingSpace: true},
	{input: "a, \"b\"\n", trimLeadingSpace: true},
	{input: "a, \"b\"\n"},
	{input: "  \n", trimLeadingSpace: true},
	{input: "a,\u00a0b\n", trimLeadingSpace: true},
	{input: "a,b\n", comma: '"'},
	{input: "a,b\n", comma: ',', comment: ','},
	{input: "a,b\n", comma: '\n'},
	{input: "a,b\n", comment: '\r'},
	{input: ""},
	{input: "\n"},
	{input: "#only comments\n", comment: '#'},
	{input: "a,b,\n"},
	{input: ",\n"},
	{input: "\xff,\"\xfe\"\n"},
	{input: "a,b\"\n"},
	{input: "a,\"b\"c\",d\n"},
	{input: "\"a,b\"\",c\"\n"},
	{input: "1,2\n3,\"4\n5\n6,7\n"},
}

func readRows() {
	t := newTable("csv_read.tsv", "input", "comma", "comment", "fields_per_record", "lazy_quotes",
		"trim_leading_space", "records", "error", "error_start_line", "error_line", "error_column",
		"error_record")
	defer t.close()
	for _, c := range readCases {
		r := csv.NewReader(strings.NewReader(c.input))
		if c.comma != 0 {
			r.Comma = c.comma
		}
		r.Comment = c.comment
		r.FieldsPerRecord = c.fieldsPerRecord
		r.LazyQuotes = c.lazyQuotes
		r.TrimLeadingSpace = c.trimLeadingSpace
		var records [][]string
		var failure error
		var failed []string
		for {
			rec, err := r.Read()
			if err != nil {
				if err.Error() != "EOF" {
					failure = err
					failed = rec
				}
				break
			}
			records = append(records, rec)
		}
		var sl, l, col string
		var pe *csv.ParseError
		if errors.As(failure, &pe) {
			sl, l, col = fmt.Sprint(pe.StartLine), fmt.Sprint(pe.Line), fmt.Sprint(pe.Column)
		}
		b := func(v bool) string {
			if v {
				return "true"
			}
			return "false"
		}
		comma := c.comma
		if comma == 0 {
			comma = ','
		}
		t.row(c.input, fmt.Sprint(int(comma)), fmt.Sprint(int(c.comment)),
			fmt.Sprint(c.fieldsPerRecord), b(c.lazyQuotes), b(c.trimLeadingSpace),
			joinRecords(records), errText(failure), sl, l, col, strings.Join(failed, "\x1f"))
	}
}

type alignCase struct {
	minwidth, tabwidth, padding int
	padchar                     byte
	flags                       uint
	pieces                      []string
}

const (
	alignRight   = tabwriter.AlignRight
	debug        = tabwriter.Debug
	discardEmpty = tabwriter.DiscardEmptyColumns
	tabIndent    = tabwriter.TabIndent
	stripEscape  = tabwriter.StripEscape
)

var alignCases = []alignCase{
	{0, 8, 1, ' ', 0, []string{""}},
	{0, 8, 1, ' ', 0, []string{"a\tb\tc\nlonger\tb\tc\n"}},
	{0, 8, 1, '.', 0, []string{"a\tb\tc\nlonger\tbb\tc\n"}},
	{8, 8, 1, '.', 0, []string{"a\tb\tc\nlonger\tbb\tc\n"}},
	{0, 8, 1, '\t', 0, []string{"a\tb\tc\nlonger\tbb\tc\n"}},
	{0, 8, 0, '\t', 0, []string{"abcdefgh\tx\nab\tx\n"}},
	{0, 0, 1, '\t', 0, []string{"a\tb\n"}},
	{0, 8, 1, ' ', alignRight, []string{"a\tb\tc\nlonger\tbb\tc\n"}},
	{0, 8, 1, '.', alignRight, []string{"1\t22\t333\t\n4444\t55\t6\t\n"}},
	{0, 8, 1, '\t', alignRight, []string{"a\tb\n"}},
	{0, 8, 1, ' ', debug, []string{"a\tb\tc\nlonger\tbb\tc\n"}},
	{0, 8, 1, ' ', debug | alignRight, []string{"a\tb\t\nlonger\tbb\t\n"}},
	{0, 8, 1, '.', debug, []string{"a\tb\fc\td\n"}},
	{0, 8, 1, ' ', 0, []string{"a\tb\fc\td\n"}},
	{0, 8, 1, ' ', 0, []string{"名前\t値\nabcdef\tx\nü\ty\n"}},
	{0, 8, 2, '-', 0, []string{"héllo\twörld\t!\nhi\tthere\t!\n"}},
	{0, 8, 1, '.', 0, []string{"a\t\tc\n\tb\t\n\t\t\n"}},
	{0, 8, 1, '.', discardEmpty, []string{"a\t\tc\naa\t\tcc\n"}},
	{0, 8, 1, '.', discardEmpty, []string{"a\v\vc\naa\v\vcc\n"}},
	{0, 8, 1, '.', 0, []string{"a\v\vc\naa\v\vcc\n"}},
	{0, 8, 1, '.', discardEmpty | debug, []string{"a\v\vc\naa\v\vcc\n"}},
	{0, 8, 1, '.', 0, []string{"a\tb\nno tabs here\nlonger\tc\nx\ty\n"}},
	{0, 8, 1, '.', 0, []string{"a\tb\tc\nd\te\nf\tg\th\n"}},
	{0, 8, 1, '.', 0, []string{"a\tb\tc\td\nxx\tyy\nppp\tqqq\trrr\tsss\n"}},
	{0, 8, 1, '.', 0, []string{"a\tb\nc\n\nd\te\n"}},
	{0, 8, 1, ' ', 0, []string{"a\tb\tlast cell\nccc\td\tanother last\n"}},
	{0, 8, 1, ' ', 0, []string{"no newline\tat end"}},
	{0, 8, 1, ' ', 0, []string{"abc\tdef\nxy"}},
	{0, 8, 1, ' ', 0, []string{"a", "\t", "b\nlon", "ger\tc", "\n"}},
	{0, 8, 1, ' ', tabIndent, []string{"\tindented\tx\n\t\tdeeper\ty\n"}},
	{0, 8, 1, '.', tabIndent, []string{"\tindented\tx\n\t\tdeeper\ty\n"}},
	{0, 8, 1, '.', 0, []string{"\tindented\tx\n\t\tdeeper\ty\n"}},
	{0, 8, 1, ' ', 0, []string{"NAME\tIMPACT\tAGE\nweb-frontend\t10%\t3 days\napi\t-\tnow\n"}},
	{4, 8, 1, ' ', 0, []string{"a\tb\n"}},
	{0, 8, 1, ' ', 0, []string{"a\xffx\ty\xff\tb\nlonger\tc\n"}},
	{0, 8, 1, ' ', stripEscape, []string{"a\xffx\ty\xff\tb\nlonger\tc\n"}},
	{0, 8, 1, ' ', 0, []string{"a\xffopen\tb"}},
	{0, 8, 1, ' ', 0, []string{"\xfe\xfd\tx\nab\ty\n"}},
	{0, 8, 1, ' ', 0, []string{"a\tb\r\nc\td\r\n"}},
	{0, 4, 1, ' ', 0, []string{"x\ty\tz\n"}},
}

func alignRows() {
	t := newTable("tabwriter.tsv", "minwidth", "tabwidth", "padding", "padchar", "flags", "pieces", "output")
	defer t.close()
	for _, c := range alignCases {
		var buf bytes.Buffer
		w := tabwriter.NewWriter(&buf, c.minwidth, c.tabwidth, c.padding, c.padchar, c.flags)
		for _, p := range c.pieces {
			fmt.Fprint(w, p)
		}
		w.Flush()
		t.row(fmt.Sprint(c.minwidth), fmt.Sprint(c.tabwidth), fmt.Sprint(c.padding),
			string([]byte{c.padchar}), fmt.Sprint(c.flags), strings.Join(c.pieces, "\x1f"), buf.String())
	}
}

func main() {
	writeRows()
	readRows()
	alignRows()
}

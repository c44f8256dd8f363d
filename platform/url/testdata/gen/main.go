// Command gen writes the expected outputs of the URL and path tests, as
// produced by Go's net/url, path and path/filepath packages.
//
// Run from platform/url/testdata:
//
//	GO111MODULE=off go run ./gen
//
// Each output file is tab-separated with a header line; within a field
// backslash, tab, newline, carriage return and other control bytes are
// written as \\, \t, \n, \r and \xNN.
package main

import (
	"bufio"
	"fmt"
	"net/url"
	"os"
	"path"
	"path/filepath"
	"strings"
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

func b(v bool) string {
	if v {
		return "true"
	}
	return "false"
}

var parseCases = []string{
	"",
	"*",
	"?",
	"?a=b",
	"#frag",
	"#",
	"http://www.example.com",
	"http://www.example.com/",
	"http://www.example.com/file%20one%26two",
	"http://www.example.com/#file%20one%26two",
	"ftp://webmaster@www.example.com/",
	"ftp://john%20doe@www.example.com/",
	"http://www.example.com/?",
	"http://www.example.com/?foo=bar?",
	"http://www.example.com/??",
	"http://www.example.com/?q=go+language",
	"http://www.example.com/?q=go%20language",
	"http://www.example.com/a%20b?q=c+d",
	"http:www.example.com/?q=go+language",
	"http:%2f%2fwww.example.com/?q=go+language",
	"mailto:/webmaster@example.org",
	"mailto:webmaster@example.org",
	"MaIlTo:webmaster@example.org",
	"mailto:?subject=hi",
	"urn:isbn:0451450523",
	"tel:+1-816-555-1212",
	"news:comp.infosystems.www.servers.unix",
	"magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a&dn",
	"/foo?query=http://bad",
	"//foo",
	"//user@foo/path?a=b",
	"///threeslashes",
	"http://user:password@example.com",
	"http://j@ne:password@example.com",
	"http://jane:p@ssword@example.com",
	"http://j@ne:p@ssword@example.com",
	"http://jane:p%40ss%3Aword@example.com/",
	"http://%3Fam:pa%3Fsword@example.com",
	"http://user:@host/",
	"http://:pw@host/",
	"http://@host/",
	"http://us%20er:p%zz@host/",
	"http://us er@host/",
	"http://u!$&'()*+,;=:p!$&'()*+,;=@host/",
	"http://www.example.com/?q=go+language#foo",
	"http://www.example.com/?q=go+language#foo&bar",
	"http://www.example.com/?q=go+language#foo%26bar",
	"http://host/#a%20b",
	"http://host/#a b",
	"http://host/#a%zzb",
	"http://host/p#frag?x/y",
	"http://host/p#frag#again",
	"http://host/#!$&'()*+,;=:@/?",
	"file:///home/adg/rabbits",
	"file:/home/adg/rabbits",
	"file:///C:/FooBar/Baz.txt",
	"file://",
	"file:",
	"a/b/c",
	"a%2Fb",
	"/a%2Fb",
	"./a:b",
	"a:b",
	"1a:b",
	"cache_object:foo/bar",
	"cache_object/:foo/bar",
	":foo",
	"%zz",
	"http://192.168.0.1/",
	"http://192.168.0.1:8080/",
	"http://192.168.0.2:/foo",
	"http://example.com:/",
	"http://:80/",
	"http://[fe80::1]/",
	"http://[fe80::1]:8080/",
	"http://[fe80::1%25en0]/",
	"http://[fe80::1%25en0]:8080/",
	"http://[fe80::1%25%65%6e%301-._~]/",
	"http://[fe80::1%25%65%6e%301-._~]:8080/",
	"http://[fe80::1%25abc%20def]/",
	"http://[fe80::1%25%41]/",
	"http://[fe80::1%25%0a]/",
	"http://[fe80::1%en0]/",
	"tcp://[2020::2020:20:2020:2020%25Windows%20Loves%20Spaces]:2020",
	"http://[::1]:namedport",
	"http://[::1]",
	"http://[::1]/a",
	"http://[::1",
	"http://[::1]a",
	"http://[::1]:",
	"http://2b01:e34:ef40:7730:8e70:5aff:fefe:edac:8080/foo",
	"http://[2b01:e34:ef40:7730:8e70:5aff:fefe:edac]:8080/foo",
	"ldap://[2001:db8::7]/c=GB?objectClass?one",
	"http://hello.世界.com/foo",
	"http://hello.%e4%b8%96%e7%95%8c.com/foo",
	"http://hello.%E4%B8%96%E7%95%8C.com/foo",
	"http://a b.com/",
	"http://a%zzb.com/",
	"http://a%41b.com/",
	"http://a<b>.com/",
	"myscheme://authority<\"hi\">/foo",
	"mysql://a,b,c/bar",
	"scheme://!$&'()*+,;=hello!:1/path",
	"http://host:x/",
	"http://host:8080:x/",
	"http://host:80x/",
	"http://rest.example.io/foo%2fbar/baz%2Fquux?alt=media",
	"http://host/!$&'()*+,;=:@[hello]",
	"http://example.com/oid/[order_id]",
	"http://example.com//foo",
	"http://example.com/a/../b/./c",
	"http://host/%zz",
	"http://host/%",
	"http://host/%4",
	"http://host/a b",
	"http://host/%41",
	"http://host/%2e%2e/y",
	"http://host/a%2fb%2Fc",
	"http://host/a;b,c",
	"http://host/a?b?c",
	"http://host?",
	"http://host/%e4%b8%96",
	"http://host/世界",
	"http://host/a\nb",
	"http://host/a\x7fb",
	"http://host/a\tb",
	"HTTP://EXAMPLE.COM/",
	"git+ssh://git@example.org/x.git",
	"http://x?a=1;b=2",
	"http://a@b@host/",
}

var requestURICases = []string{
	"",
	"*",
	"/",
	"/a?b",
	"http://x/y",
	"a/b",
	"//foo/bar",
	"///x",
	"/a#b",
	"http://host:x/",
	"mailto:x@y",
	"/a b?c d",
}

func parseRows() {
	cols := []string{"func", "input", "error", "scheme", "opaque", "user", "username", "password",
		"password_set", "host", "path", "raw_path", "omit_host", "force_query", "raw_query",
		"fragment", "raw_fragment", "string", "redacted", "hostname", "port", "escaped_path",
		"escaped_fragment", "request_uri", "is_abs"}
	t := newTable("parse.tsv", cols...)
	defer t.close()
	emit := func(fn, in string, u *url.URL, err error) {
		if err != nil {
			row := make([]string, len(cols))
			row[0], row[1], row[2] = fn, in, err.Error()
			t.row(row...)
			return
		}
		pw, pwSet := u.User.Password()
		t.row(fn, in, "", u.Scheme, u.Opaque, b(u.User != nil), u.User.Username(), pw, b(pwSet),
			u.Host, u.Path, u.RawPath, b(u.OmitHost), b(u.ForceQuery), u.RawQuery, u.Fragment,
			u.RawFragment, u.String(), u.Redacted(), u.Hostname(), u.Port(), u.EscapedPath(),
			u.EscapedFragment(), u.RequestURI(), b(u.IsAbs()))
	}
	for _, in := range parseCases {
		u, err := url.Parse(in)
		emit("Parse", in, u, err)
	}
	for _, in := range requestURICases {
		u, err := url.ParseRequestURI(in)
		emit("ParseRequestURI", in, u, err)
	}
}

// Base and reference pairs: the RFC 3986 section 5.4 examples, then shapes
// that exercise Go's handling of queries, fragments, opaque and raw paths.
var resolveBase = "http://a/b/c/d;p?q"
var resolveRefs = []string{
	// Normal examples.
	"g:h", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x",
	"g;x?y#s", "", ".", "./", "..", "../", "../g", "../..", "../../", "../../g",
	// Abnormal examples.
	"../../../g", "../../../../g", "/./g", "/../g", "g.", ".g", "g..", "..g", "./../g", "./g/.",
	"g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y", "g?y/./x", "g?y/../x", "g#s/./x", "g#s/../x",
	"http:g",
}

var resolvePairs = [][2]string{
	{"http://foo.com?a=b", "https://bar.com/"},
	{"http://foo.com/", "https://bar.com/?a=b"},
	{"http://foo.com/", "https://bar.com/?"},
	{"http://foo.com/bar", "mailto:foo@example.com"},
	{"http://foo.com/bar", ""},
	{"http://foo.com/bar?a=b#f", ""},
	{"http://foo.com/bar?a=b", "?"},
	{"http://foo.com/bar?a=b", "?x=y"},
	{"http://foo.com/bar?a=b#f", "#g"},
	{"http://foo.com/bar", "#f"},
	{"http://foo.com/bar/baz", "quux/./dotdot/../tail"},
	{"http://foo.com/bar/baz", "/quux/./dotdot/../tail"},
	{"http://foo.com/bar/baz", "../../../../../../quux"},
	{"http://foo.com/dot/./dotdot/../foo/bar", "../baz"},
	{"http://foo.com/bar", "."},
	{"http://foo.com/bar/", "."},
	{"http://foo.com/bar/", ".."},
	{"http://foo.com", "."},
	{"http://foo.com", ".."},
	{"http://foo.com/", "a/"},
	{"http://foo.com/a%2fb/c", "d"},
	{"http://foo.com/a%2fb/c", "../d%2fe"},
	{"http://foo.com/a", "//bar.com/x/../y"},
	{"http://user:pw@foo.com/a", "b"},
	{"http://foo.com/a", "//u@bar.com"},
	{"mailto:x@y", "z"},
	{"http://foo.com/a#f%20g", "?q"},
	{"http://foo.com/a#f%2fg", ""},
	{"http://foo.com/a", "b:c"},
	{"http://foo.com/a", "./b:c"},
	{"http://foo.com/a", "%zz"},
	{"/rel/base", "x"},
	{"rel/base", "../../x"},
}

func resolveRows() {
	t := newTable("resolve.tsv", "base", "ref", "error", "result")
	defer t.close()
	emit := func(base, ref string) {
		bu, err := url.Parse(base)
		if err != nil {
			panic(err)
		}
		r, err := bu.Parse(ref)
		if err != nil {
			t.row(base, ref, err.Error(), "")
			return
		}
		// ResolveReference on the parsed reference must agree with Parse.
		ru, _ := url.Parse(ref)
		if bu.ResolveReference(ru).String() != r.String() {
			panic("resolve mismatch")
		}
		t.row(base, ref, "", r.String())
	}
	for _, ref := range resolveRefs {
		emit(resolveBase, ref)
	}
	for _, p := range resolvePairs {
		emit(p[0], p[1])
	}
}

var joinCases = [][]string{
	{"https://go.dev", "help"},
	{"https://go.dev/", "help"},
	{"https://go.dev/", "/help"},
	{"https://go.dev", "help/"},
	{"https://go.dev/a", "../b", "./c"},
	{"https://go.dev/a/", "../../../x"},
	{"https://go.dev/a%2fb", "c"},
	{"https://go.dev/a", "b%2fc"},
	{"https://go.dev/a", "b c"},
	{"https://go.dev/a", "b%zz"},
	{"https://go.dev/a", "b?c#d"},
	{"https://go.dev/a?x=1#f", "b"},
	{"https://go.dev"},
	{"https://go.dev/a/"},
	{"https://go.dev", "", ""},
	{"https://go.dev", "a//b", "c/"},
	{"rel", "../../x"},
	{"rel/", "x/"},
	{"", "a"},
	{"/", "a"},
	{":bad", "a"},
	{"mailto:x@y", "z"},
}

func joinRows() {
	t := newTable("joinpath.tsv", "base", "elems", "error", "result")
	defer t.close()
	for _, c := range joinCases {
		r, err := url.JoinPath(c[0], c[1:]...)
		t.row(c[0], strings.Join(c[1:], "\x1f"), errText(err), r)
	}
}

var escapeInputs = []string{
	"",
	"abc",
	"one two",
	"10%",
	"a+b",
	" ?&=#+%!<>#\"{}|\\^[]`☺\t:/@$'(),;*",
	"-_.~",
	"a/b;c,d?e",
	"user@example.com:pw",
	"世界",
	"\x00\x1f\x7f\xff",
	"[::1]:80",
	"host<\"x\">",
	"!$&'()*+,;=:@/?",
}

func escapeRows() {
	t := newTable("escape.tsv", "input", "query", "path_segment", "path", "host", "userinfo", "fragment")
	defer t.close()
	for _, s := range escapeInputs {
		host := (&url.URL{Host: s}).String()
		t.row(s, url.QueryEscape(s), url.PathEscape(s), (&url.URL{Path: s}).EscapedPath(),
			strings.TrimPrefix(host, "//"), url.UserPassword(s, s).String(),
			(&url.URL{Fragment: s}).EscapedFragment())
	}
}

var unescapeInputs = []string{
	"", "abc", "a+b", "a%20b", "%41%42%43", "%4a%4B", "%zz", "%", "%4", "a%", "a%2", "%%41",
	"%e4%b8%96", "%00", "x%G1", "+%2B+", "%2b",
}

func unescapeRows() {
	t := newTable("unescape.tsv", "input", "query", "query_error", "path", "path_error")
	defer t.close()
	for _, s := range unescapeInputs {
		q, qerr := url.QueryUnescape(s)
		p, perr := url.PathUnescape(s)
		t.row(s, q, errText(qerr), p, errText(perr))
	}
}

var queryCases = []string{
	"",
	"a=1&b=2",
	"b=2&a=1&a=x+y",
	"a=1&a=2&a=banana",
	"ascii=%3Ckey%3A+0x90%3E",
	"a=1;b=2",
	"a;b=1&c=2",
	"a=%zz&b=2",
	"a=%zz&b=;&c=3",
	"a=;&b=%zz",
	"%zz=1&b=2",
	"a&b=&=c&&d=e=f",
	"a=1&",
	"&&&",
	"k+ey=v%20al+ue",
	"a=%26&b=%3D",
	"x=世界",
}

func queryRows() {
	t := newTable("query.tsv", "query", "error", "encoded", "first_a")
	defer t.close()
	for _, q := range queryCases {
		v, err := url.ParseQuery(q)
		t.row(q, errText(err), v.Encode(), v.Get("a"))
	}
}

var pathInputs = []string{
	"", ".", "..", "/", "//", "///", "abc", "abc/", "/abc", "/abc/", "a//b", "a/./b", "a/../b",
	"../a", "../../a/b", "/../a", "/..", "a/b/../../..", "a/b/../../../c", "abc/def/../../..",
	"abc/./../def", "./abc", "abc/.", "x/..y/z", "a.b/c", "a/b.c", "a/b.c.d", "a/.b", ".profile",
	"a/b.", "/a/b/", "a/b//", "dir/", "//x//y//", "héllo/wörld.txt",
}

func pathRows() {
	t := newTable("path.tsv", "input", "clean", "base", "dir", "ext", "split_dir", "split_file", "is_abs")
	defer t.close()
	for _, p := range pathInputs {
		d, f := path.Split(p)
		t.row(p, path.Clean(p), path.Base(p), path.Dir(p), path.Ext(p), d, f, b(path.IsAbs(p)))
	}
}

var joinPathCases = [][]string{
	{}, {""}, {"", ""}, {"a"}, {"a", "b"}, {"a", ""}, {"", "b"}, {"/", "a"}, {"/", ""},
	{"a/", "b"}, {"a/", ""}, {"", "", "c"}, {"a", "../b"}, {"a", "../../b"}, {"/a", "../../b"},
	{"a//", "/b/", "c/"}, {".", "."},
}

func pathJoinRows() {
	t := newTable("pathjoin.tsv", "elems", "count", "result")
	defer t.close()
	for _, c := range joinPathCases {
		t.row(strings.Join(c, "\x1f"), fmt.Sprint(len(c)), path.Join(c...))
	}
}

var matchCases = [][2]string{
	{"abc", "abc"}, {"*", "abc"}, {"*c", "abc"}, {"a*", "a"}, {"a*", "abc"}, {"a*", "ab/c"},
	{"a*/b", "abc/b"}, {"a*/b", "a/c/b"}, {"a*b*c*d*e*/f", "axbxcxdxe/f"},
	{"a*b*c*d*e*/f", "axbxcxdxexxx/f"}, {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f"},
	{"a*b*c*d*e*/f", "axbxcxdxexxx/fff"}, {"a*b?c*x", "abxbbxdbxebxczzx"},
	{"a*b?c*x", "abxbbxdbxebxczzy"}, {"ab[c]", "abc"}, {"ab[b-d]", "abc"}, {"ab[e-g]", "abc"},
	{"ab[^c]", "abc"}, {"ab[^b-d]", "abc"}, {"ab[^e-g]", "abc"}, {"a\\*b", "a*b"},
	{"a\\*b", "ab"}, {"a?b", "a☺b"}, {"a[^a]b", "a☺b"}, {"a???b", "a☺b"}, {"a[^a][^a][^a]b", "a☺b"},
	{"[a-ζ]*", "α"}, {"*[a-ζ]", "A"}, {"a?b", "a/b"}, {"a*b", "a/b"}, {"[\\]a]", "]"},
	{"[\\-]", "-"}, {"[x\\-]", "x"}, {"[x\\-]", "-"}, {"[x\\-]", "z"}, {"[\\-x]", "x"},
	{"[\\-x]", "-"}, {"[\\-x]", "a"}, {"[]a]", "]"}, {"[-]", "-"}, {"[x-]", "x"}, {"[x-]", "-"},
	{"[x-]", "z"}, {"[-x]", "x"}, {"[-x]", "-"}, {"[-x]", "a"}, {"\\", "a"}, {"[a-b-c]", "a"},
	{"[", "a"}, {"[^", "a"}, {"[^bc", "a"}, {"a[", "a"}, {"a[", "ab"}, {"a[", "x"}, {"a/b[", "x"},
	{"*x", "xxx"}, {"", ""}, {"", "a"}, {"*", ""}, {"?", ""}, {"a*", "a/"}, {"*/*", "a/b"},
	{".*", ".hidden"}, {"*", ".hidden"}, {"[!a]", "b"}, {"a\\", "a"}, {"*[", "abc"},
	{"*a[", "xa"}, {"[a-]", "a"}, {"[\\a-\\c]", "b"}, {"a*", "\xffa"}, {"?", "\xff"},
	{"[\xff]", "a"},
}

func matchRows() {
	t := newTable("match.tsv", "pattern", "name", "matched", "error")
	defer t.close()
	for _, c := range matchCases {
		m, err := path.Match(c[0], c[1])
		t.row(c[0], c[1], b(m), errText(err))
	}
}

// The tree of the glob tests: one path a line, directories end in '/'.
func readTree() []string {
	data, err := os.ReadFile("globtree.txt")
	if err != nil {
		panic(err)
	}
	var out []string
	for _, line := range strings.Split(string(data), "\n") {
		if line != "" {
			out = append(out, line)
		}
	}
	return out
}

var globPatterns = []string{
	"*", "*.txt", "a/*", "a/*/*.go", "*/*.go", "*/b/*", ".*", "a/.*", "[ab]*", "[^a]*",
	"a/b/c.go", "a/b/missing", "missing/*", "?/?", "a/b/[c-d].go", "a/b/\\c.go", "a[", "a/[",
	"*/[", "[]", "a/b/c.go/*", "**", "*/*/*", "a/b/", "a/b/*/",
}

func globRows() {
	root, err := os.MkdirTemp("", "globtree")
	if err != nil {
		panic(err)
	}
	defer os.RemoveAll(root)
	for _, p := range readTree() {
		full := filepath.Join(root, p)
		if strings.HasSuffix(p, "/") {
			os.MkdirAll(full, 0o755)
		} else {
			os.MkdirAll(filepath.Dir(full), 0o755)
			os.WriteFile(full, nil, 0o644)
		}
	}
	t := newTable("glob.tsv", "pattern", "error", "matches")
	defer t.close()
	for _, p := range globPatterns {
		m, err := filepath.Glob(root + "/" + p)
		var rel []string
		for _, x := range m {
			rel = append(rel, strings.TrimPrefix(x, root+"/"))
		}
		t.row(p, errText(err), strings.Join(rel, "\x1f"))
	}
}

func main() {
	parseRows()
	resolveRows()
	joinRows()
	escapeRows()
	unescapeRows()
	queryRows()
	pathRows()
	pathJoinRows()
	matchRows()
	globRows()
}

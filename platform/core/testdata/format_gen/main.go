// Writes the expected outputs of Go's fmt, strconv and time packages that the
// C++ tests of platform/core compare against. Run from platform/core:
//
//	TZ=UTC GO111MODULE=off go run testdata/format_gen/main.go
//	TZ=America/New_York GO111MODULE=off go run testdata/format_gen/main.go
//
// Every text field is written with strconv.Quote so that any byte survives;
// fields are separated by tabs, one case a line.
package main

import (
	"bufio"
	"encoding/hex"
	"errors"
	"fmt"
	"math"
	"math/rand"
	"os"
	"strconv"
	"strings"
	"time"
	"unicode"
)

// A value with a String method, as the C++ side models with Formattable.
type Named string

func (n Named) String() string { return "named:" + string(n) }

type Pair struct {
	Name  string
	Count int
}

// arg describes one operand both as a Go value and as a token the C++ test
// turns back into a FormatArg.
type arg struct {
	v   any
	tok string
}

func q(s string) string { return strconv.Quote(s) }

func I(v int) arg         { return arg{v, "int:" + strconv.Itoa(v)} }
func I8(v int8) arg       { return arg{v, "int8:" + strconv.Itoa(int(v))} }
func I16(v int16) arg     { return arg{v, "int16:" + strconv.Itoa(int(v))} }
func I32(v int32) arg     { return arg{v, "int32:" + strconv.Itoa(int(v))} }
func I64(v int64) arg     { return arg{v, "int64:" + strconv.FormatInt(v, 10)} }
func U(v uint) arg        { return arg{v, "uint:" + strconv.FormatUint(uint64(v), 10)} }
func U8(v uint8) arg      { return arg{v, "uint8:" + strconv.Itoa(int(v))} }
func U16(v uint16) arg    { return arg{v, "uint16:" + strconv.Itoa(int(v))} }
func U32(v uint32) arg    { return arg{v, "uint32:" + strconv.FormatUint(uint64(v), 10)} }
func U64(v uint64) arg    { return arg{v, "uint64:" + strconv.FormatUint(v, 10)} }
func UP(v uintptr) arg    { return arg{v, "uintptr:" + strconv.FormatUint(uint64(v), 10)} }
func F64(v float64) arg   { return arg{v, "float64:" + strconv.FormatUint(math.Float64bits(v), 16)} }
func F32(v float32) arg   { return arg{v, "float32:" + strconv.FormatUint(uint64(math.Float32bits(v)), 16)} }
func S(v string) arg      { return arg{v, "string:" + q(v)} }
func B(v bool) arg        { return arg{v, "bool:" + strconv.FormatBool(v)} }
func BS(v []byte) arg     { return arg{v, "bytes:" + q(string(v))} }
func E(msg string) arg    { return arg{errors.New(msg), "error:" + q(msg)} }
func D(v time.Duration) arg { return arg{v, "duration:" + strconv.FormatInt(int64(v), 10)} }
func N(v string) arg      { return arg{Named(v), "named:" + q(v)} }
func Ints(v ...int) arg {
	parts := make([]string, len(v))
	for i, x := range v {
		parts[i] = strconv.Itoa(x)
	}
	return arg{v, "ints:" + strings.Join(parts, ",")}
}
func P(name string, count int) arg {
	return arg{Pair{name, count}, "pair:" + q(name) + "," + strconv.Itoa(count)}
}
func T(sec int64, nsec int64, offset int, zone string) arg {
	t := time.Unix(sec, nsec).In(time.FixedZone(zone, offset))
	return arg{t, fmt.Sprintf("time:%d,%d,%d,%s", sec, nsec, offset, q(zone))}
}

var nilArg = arg{nil, "nil:"}

var negZero = math.Copysign(0, -1)

type printfCase struct {
	format string
	args   []arg
}

func C(format string, args ...arg) printfCase { return printfCase{format, args} }

func values(args []arg) []any {
	out := make([]any, len(args))
	for i, a := range args {
		out[i] = a.v
	}
	return out
}

func tokens(args []arg) string {
	var b strings.Builder
	for _, a := range args {
		b.WriteByte('\t')
		b.WriteString(a.tok)
	}
	return b.String()
}

func writePrintf(w *bufio.Writer) {
	cases := []printfCase{
		// Strings and widths (counted in runes), precision truncation.
		C("%s|%v|%5s|%-5s|%.2s|%5.1s|%05s", S("hi"), S("hi"), S("hi"), S("hi"), S("héllo"), S("héllo"), S("ab")),
		C("%8s|%-8s|%.3s|%x|%X|% x|%#x|%# X|%.1x", S("日本語"), S("日本語"), S("日本語"), S("hi"), S("hi"), S("hi"), S("hi"), S("hi"), S("hi")),
		C("%q|%+q|%#q|%#q|%#+q|%10q|%-10q|%.2q", S("héllo\n"), S("héllo\n"), S("back`tick"), S("plain"), S("héllo"), S("a"), S("a"), S("héllo")),
		C("%q|%q|%q|%q|%+q", S("\x00\x07\x7f\xff"), S("\u00a0\u2028\ufeff"), S("\U0001F600 \u0301"), S("bad\xc3(utf8"), S("\U0001F600")),
		C("%#q|%#q|%#q", S("tab\there"), S("nl\nhere"), S("\ufeffbom")),
		C("%v|%d|%s|%q|%x|%X|%T", BS([]byte("hi")), BS([]byte("hi")), BS([]byte("hi")), BS([]byte("hi")), BS([]byte("hi")), BS([]byte("hi")), BS([]byte("hi"))),
		C("%#v|%c|%5d|% x|%t", BS([]byte("hi")), BS([]byte("hi")), BS([]byte{1, 200}), BS([]byte{1, 2, 255}), BS([]byte("a"))),
		// Integers.
		C("%d|%+d|% d|%5d|%-5d|%05d|%.3d|%08.3d|%x|%X|%o|%O|%b|%#x|%#o|%#b", I(42), I(42), I(42), I(42), I(42), I(42), I(42), I(42), I(255), I(255), I(8), I(8), I(5), I(255), I(8), I(5)),
		C("%d|%+d|%05d|%x|%#X|%o|%b|% d|%.0d|%5.0d|%.0d", I(-42), I(-42), I(-42), I(-255), I(-255), I(-8), I(-5), I(-1), I(0), I(0), I(7)),
		C("%d|%d|%d|%d|%d|%v", I64(math.MinInt64), I64(math.MaxInt64), U64(math.MaxUint64), I8(-128), U8(255), U32(4000000000)),
		C("%c|%c|%c|%q|%q|%+q|%U|%#U|%#U|%U|%.6U", I32('A'), I32('日'), I64(0x110000), I32('x'), I32('\n'), I32('日'), I32(0x1F600), I32('日'), I32(0x7), I64(-1), I32('x')),
		C("%q|%q|%c|%v|%d", U8('a'), I32(0xD800), I32(-1), I32('a'), U8('a')),
		C("%T %T %T %T %T %T %T %T %T %T %T %T", I(1), I8(1), I16(1), I32(1), I64(1), U(1), U8(1), U16(1), U32(1), U64(1), UP(1), B(true)),
		C("%T %T %T %T %T %T %T", F32(1), F64(1), S(""), BS(nil), D(1), nilArg, N("x")),
		C("%#v|%#v|%#v|%#v|%#x|%#v", I(-3), U(3), U8(200), UP(10), U16(10), B(false)),
		C("%x|%X|%o|%b", U64(math.MaxUint64), I64(math.MinInt64), I64(math.MinInt64), I8(-1)),
		C("%+.3d|% 06d|%-06d|%+06d|%#08x|%-#8x|%x", I(7), I(7), I(7), I(-7), I(255), I(255), UP(0xdeadbeef)),
		// Floats.
		C("%v|%v|%v|%v|%v|%v|%v", F64(1e6), F64(1.5e-7), F64(100000), F64(1e21), F64(1e20), F64(123456789), F64(0.0001)),
		C("%v|%v|%v|%v|%v|%v", F64(0.00001), F64(negZero), F64(math.Inf(1)), F64(math.Inf(-1)), F64(math.NaN()), F64(5e-324)),
		C("%v|%v|%v|%v|%v", F32(0.1), F32(1e10), F32(3.4028235e38), F32(1.0/3.0), F64(float64(float32(0.1)))),
		C("%e|%E|%f|%F|%g|%G|%.3e|%.3f|%.3g|%.10g|%.0f|%.0e", F64(1234.5678), F64(1234.5678), F64(1234.5678), F64(1234.5678), F64(1234.5678), F64(1e-10), F64(1234.5678), F64(1234.5678), F64(1234.5678), F64(1234.5678), F64(2.5), F64(15)),
		C("%8.3f|%-8.3f|%08.3f|%+08.3f|% .3f|%+.3e|%010.2f|%-010.2f", F64(3.14159), F64(3.14159), F64(-3.14159), F64(3.14159), F64(3.14159), F64(3.14159), F64(-1), F64(-1)),
		C("%#g|%#.3g|%#e|%#.0f|%#.0e|%#v|%#g|%#.4g", F64(1), F64(1), F64(1), F64(1), F64(1), F64(1), F64(123456789), F64(0.0001)),
		C("%5.1f|%05.1f|%+v|% v|%08v|%-8v|%8v", F64(math.Inf(1)), F64(math.Inf(-1)), F64(math.NaN()), F64(math.NaN()), F64(math.NaN()), F64(math.Inf(1)), F64(negZero)),
		C("%b|%x|%X|%.2x|%#x|%x|%.0x|%b|%x", F64(1), F64(1), F64(-3.75), F64(1.999), F64(1), F64(0), F64(1.5), F32(1), F32(0.1)),
		C("%.2f|%.2f|%.1f|%.0f|%.0f|%.0f|%.3g|%.1g", F64(0.125), F64(0.375), F64(0.25), F64(0.5), F64(1.5), F64(2.5), F64(0.0001234567), F64(0.96)),
		C("%g|%g|%g|%g|%G|%.2g|%.20g", F64(1e-5), F64(1e-4), F64(999999), F64(1234567), F64(1e-7), F64(123), F64(0.1)),
		C("%.30f|%.40e|%.17g", F64(0.1), F64(1.0/3.0), F64(2.0/3.0)),
		C("%6.2f%%|%3c|%-4c|%03c", F64(99.5), I32('x'), I32('y'), I32('z')),
		// Booleans, nil and errors.
		C("%t|%v|%5t|%-6t|%d|%s", B(true), B(false), B(true), B(false), B(true), B(false)),
		C("%v|%d|%s|%T|%5v|%x", nilArg, nilArg, nilArg, nilArg, nilArg, nilArg),
		C("%v|%s|%q|%x|%d|%T|%10v", E("boom"), E("boom"), E("boom"), E("ab"), E("boom"), E("boom"), E("boom")),
		C("%w", E("boom")),
		// Durations and types with String methods.
		C("%v|%s|%d|%q|%x|%8v|%-8v|%T|%#v|%t", D(90*time.Second), D(1500*time.Microsecond), D(time.Second), D(time.Millisecond), D(time.Minute), D(time.Second), D(time.Second), D(1), D(time.Second), D(5)),
		C("%v|%s|%q|%d|%x|%10s|%.3s", N("a"), N("b"), N("c"), N("d"), N("e"), N("f"), N("ghij")),
		// Composite values through the Formattable hook.
		C("%v|%d|%5d|%x|%q|%s|%#v|%T|%+v", Ints(1, 2, 3), Ints(1, 2), Ints(1, 2), Ints(255, 16), Ints(65, 66), Ints(1), Ints(1, 2), Ints(), Ints(3)),
		C("%v|%+v|%#v|%d|%s|%T", P("a", 1), P("a", 1), P("a", 1), P("x", 2), P("y", 3), P("z", 4)),
		// Times print through their String method.
		C("%v|%s|%q|%T|%30v|%-30s|%.10s", T(1257894000, 0, 0, "UTC"), T(1257894000, 500, -7*3600, "MST"), T(0, 0, 0, "UTC"), T(0, 0, 0, "UTC"), T(1, 0, 3600, "CET"), T(1, 0, 0, ""), T(1, 0, 0, "")),
		// Flags and star arguments, argument indexes and mistakes.
		C("%*d|%-*d|%.*f|%*.*f|%*d", I(5), I(42), I(5), I(42), I(2), F64(3.14159), I(8), I(3), F64(3.14159), I(-5), I(42)),
		C("%*d|%.*d|%*d", S("x"), I(1), S("y"), I(2), U64(math.MaxUint64), I(3)),
		C("%*d", I(10000000), I(1)),
		C("%.*d", I(-1), I(5)),
		C("%[2]d %[1]d|%[1]d %d|%[3]*.[2]*[1]f|%[5]d|%[0]d|%[x]d|%[2]*[1]d", I(1), I(2), I(10), I(4), I(5)),
		C("%[1]d %[1]x %[1]o", I(8)),
		C("%d %d|%[3]d|%d", I(1), I(2), I(3)),
		C("%[1]2d|%[1].2d|%[1", I(1)),
		C("%!|%z|%Z %d", I(1), S("x"), I(2)),
		C("%d %s", I(1)),
		C("%d", I(1), S("x"), nilArg, F64(1.5)),
		C("%", I(1)),
		C("%-", I(1)),
		C("%.", I(1)),
		C("%%|%5%|%-5%|%d%%", I(50)),
		C("%ü|%☺", I(1), S("x")),
		C("%s|%d|%t|%e|%c|%U|%p", I(1), S("s"), I(1), S("e"), S("c"), F64(1), I(5)),
		C("%q|%x|%s|%d", B(true), B(true), F64(1), F64(1)),
		C("%v %v", I(1)),
		C("%-010d|%0-10d|%+-5d|% +d|%#5x|%#-5o", I(5), I(5), I(5), I(5), I(255), I(8)),
		C("no verbs"),
		C(""),
		C("%v%v%v", S("a"), I(1), B(true)),
		C("%10.4v|%-10.4v|%.0v|%.1v", S("abcdefg"), F64(3.14159265), S("xyz"), F64(123)),
		C("%v|%v|%v|%v", F64(1e-4), F64(1e-5), F64(123456), F64(1234567)),
		C("%v|%v|%v|%v", F64(math.MaxFloat64), F64(math.SmallestNonzeroFloat64), F64(1<<53), F64(0.1+0.2)),
	}
	for _, c := range cases {
		out := fmt.Sprintf(c.format, values(c.args)...)
		fmt.Fprintf(w, "printf\t%s\t%s%s\n", q(out), q(c.format), tokens(c.args))
	}
	prints := [][]arg{
		{S("a"), S("b")},
		{I(1), I(2)},
		{S("a"), I(1), I(2), S("b"), S("c"), F64(1.5), B(true)},
		{I(1), S("x"), I(2)},
		{nilArg, nilArg, E("e"), D(time.Second)},
		{},
		{N("x"), N("y"), Ints(1, 2)},
		{F32(0.1), F64(1e21), U8(7)},
	}
	for _, p := range prints {
		fmt.Fprintf(w, "print\t%s\t%s\n", q(fmt.Sprint(values(p)...)), strings.TrimPrefix(tokens(p), "\t"))
		fmt.Fprintf(w, "println\t%s\t%s\n", q(fmt.Sprintln(values(p)...)), strings.TrimPrefix(tokens(p), "\t"))
	}
	errs := []printfCase{
		C("open %s: %w", S("f"), E("missing")),
		C("%v and %w", E("a"), E("b")),
		C("%w", S("not an error")),
		C("%w", nilArg),
		C("%d%%: %w", I(5), E("x")),
	}
	for _, c := range errs {
		out := fmt.Errorf(c.format, values(c.args)...).Error()
		fmt.Fprintf(w, "errorf\t%s\t%s%s\n", q(out), q(c.format), tokens(c.args))
	}
}

func writeFloats(w *bufio.Writer) {
	rng := rand.New(rand.NewSource(7))
	specials := []float64{0, math.Copysign(0, -1), 1, -1, 0.1, 0.5, 1.5, 2.5, 100, 1e6, 1e21, 1e22, 1e-7, 123456789,
		5e-324, 2.2250738585072014e-308, math.MaxFloat64, math.Inf(1), math.Inf(-1), math.NaN(),
		1.0 / 3.0, 2.0 / 3.0, 9.999999, 0.000099999, 999999.5, 0.125, 1e23, 8.41e21, 4.9406564584124654e-324,
		float64(float32(0.1)), 3.4028234663852886e38, 1.401298464324817e-45, 16777216, 33554430}
	vals := append([]float64{}, specials...)
	for i := 0; i < 120; i++ {
		switch i % 4 {
		case 0:
			vals = append(vals, math.Float64frombits(rng.Uint64()))
		case 1:
			vals = append(vals, rng.NormFloat64()*math.Pow(10, float64(rng.Intn(40)-20)))
		case 2:
			vals = append(vals, float64(rng.Intn(1000000))/float64(1+rng.Intn(1000)))
		default:
			vals = append(vals, float64(float32(rng.ExpFloat64()*math.Pow(10, float64(rng.Intn(20)-10)))))
		}
	}
	for _, v := range vals {
		if math.IsNaN(v) && math.Float64bits(v) != math.Float64bits(math.NaN()) {
			v = math.NaN()
		}
		for _, bits := range []int{64, 32} {
			for _, f := range []byte{'e', 'E', 'f', 'g', 'G', 'b', 'x', 'X'} {
				precs := []int{-1, 0, 1, 3, 6, 17}
				if f == 'b' {
					precs = []int{-1}
				}
				for _, p := range precs {
					if f == 'f' && p > 6 && math.Abs(v) > 1e30 {
						continue
					}
					fmt.Fprintf(w, "float\t%016x\t%c\t%d\t%d\t%s\n", math.Float64bits(v), f, p, bits, strconv.FormatFloat(v, f, p, bits))
				}
			}
		}
	}
}

func writeQuotes(w *bufio.Writer) {
	inputs := []string{"", "abc", "a\"b\\c", "\a\b\f\n\r\t\v", "\x00\x01\x1f\x7f", "\x80\xff", "日本語",
		"\u00a0\u00ad\u2028\u2029\u200b\ufeff", "\U0001F600\U0010FFFF", "\xed\xa0\x80", "\xf4\x90\x80\x80",
		"\xc0\xaf", "\xe0\x80\xaf", "a\xc3", "`raw`", "tab\tonly", "\u0301\u0300combining", "\u3000\u2000\u205f",
		"\U000E0100\U000E01EF\U000E01F0", "\u0378\u0377\u1680", "\U0001FFFF\U00020000\U0002A6DD\U0002A6DF"}
	for _, s := range inputs {
		fmt.Fprintf(w, "quote\t%s\t%s\t%s\t%s\t%t\n", hex.EncodeToString([]byte(s)), q(s), q(strconv.QuoteToASCII(s)), q(strconv.QuoteToGraphic(s)), strconv.CanBackquote(s))
	}
	runes := []rune{0, 7, 'a', '\'', '"', '\\', 0x7f, 0xa0, 0xad, 0x2028, 0xfeff, 0xfffd, 0x1F600, 0x10FFFF, 0x110000, -1, 0xD800, 0xE0100}
	for _, r := range runes {
		fmt.Fprintf(w, "quoterune\t%d\t%s\t%s\n", r, q(strconv.QuoteRune(r)), q(strconv.QuoteRuneToASCII(r)))
	}
	// IsPrint and IsGraphic over every rune, as the runes where the answer changes.
	for _, kind := range []string{"print", "graphic"} {
		var b strings.Builder
		prev := false
		for r := rune(0); r <= unicode.MaxRune; r++ {
			var cur bool
			if kind == "print" {
				cur = strconv.IsPrint(r)
			} else {
				cur = strconv.IsGraphic(r)
			}
			if cur != prev {
				fmt.Fprintf(&b, "%x,", r)
				prev = cur
			}
		}
		fmt.Fprintf(w, "is%s\t%s\n", kind, strings.TrimSuffix(b.String(), ","))
	}
	unq := []string{`"abc"`, `"a\nb\t\"c\""`, `"\x41\101\u00e9\U0001F600"`, "`raw\\n`", "`a\rb`", `'a'`, `'\n'`, `'日'`,
		`'\''`, `"\'"`, `'"'`, `'\"'`, `"`, `""`, `''`, `'ab'`, `"a`, `"a"b`, `"\z"`, `"\400"`, `"\x4"`, `"\uD800"`,
		`"\U00110000"`, "\"a\nb\"", `"日本"`, "\"\xff\"", "'\xff'", `abc`, "``", `'\x80'`, `"\xff\u00ff"`, `"\377"`}
	for _, s := range unq {
		v, err := strconv.Unquote(s)
		res := "ok\t" + hex.EncodeToString([]byte(v))
		if err != nil {
			res = "error\t" + q(err.Error())
		}
		p, perr := strconv.QuotedPrefix(s + "tail")
		pres := q(p)
		if perr != nil {
			pres = "error"
		}
		fmt.Fprintf(w, "unquote\t%s\t%s\t%s\n", hex.EncodeToString([]byte(s)), res, pres)
	}
}

func writeDurations(w *bufio.Writer) {
	inputs := []string{"0", "+0", "-0", "1ns", "1us", "1µs", "1μs", "1ms", "1s", "1m", "1h", "1m30s", "1.5h", "300ms",
		"-2us", "2h45m", "1h2m3.5s", ".5s", "5.s", "1.0000000001s", "0.1ns", "1.999999999999s", "3000000h",
		"2562047h47m16.854775807s", "2562047h47m16.854775808s", "-2562047h47m16.854775808s", "-2562047h47m16.854775809s",
		"9223372036854775807ns", "9223372036854775808ns", "-9223372036854775808ns", "99999999999999999999ns",
		"0.00000000000000000000000001s", "1.000000000000000000000001h", "", "x", "-", "+", ".", "-.", ".s", "1",
		"1x", "1.5", "1h1", "s", "1sm", "1hh", "1 s", " 1s", "1s ", "1e3s", "1µ", "1\xffs", "1µµs",
		"0s", "00h", "1h-1m", "+5m", "10000000000000000000h"}
	for _, in := range inputs {
		d, err := time.ParseDuration(in)
		if err != nil {
			fmt.Fprintf(w, "parse\t%s\terror\t%s\n", q(in), q(err.Error()))
		} else {
			fmt.Fprintf(w, "parse\t%s\tok\t%d\n", q(in), int64(d))
		}
	}
	values := []int64{0, 1, 999, 1000, 1001, 1500, 999999, 1000000, 1500000, 999999999, 1000000000, 1000000001,
		1500000000, 60000000000, 90000000000, 3600000000000, 3723500000000, 86400000000000, -1, -1500, -60000000000,
		math.MaxInt64, math.MinInt64, math.MinInt64 + 1, 100 * 3600000000000, 59999999999, 3599999999999}
	for _, v := range values {
		fmt.Fprintf(w, "format\t%d\t%s\n", v, q(time.Duration(v).String()))
	}
}

var layouts = []string{time.Layout, time.ANSIC, time.UnixDate, time.RubyDate, time.RFC822, time.RFC822Z, time.RFC850,
	time.RFC1123, time.RFC1123Z, time.RFC3339, time.RFC3339Nano, time.Kitchen, time.Stamp, time.StampMilli,
	time.StampMicro, time.StampNano, "2006-01-02 15:04:05", "2006-01-02", "15:04:05",
	"2006-01-02 15:04:05.999999999 -0700 MST", "Monday January 2 2006 3:04:05 pm", "_2 __2 002 06 1 01 Jan",
	"15h04m05s .000 .999 ,000 ,999 .0 .9 .000000000 .99999999999", "-07 -07:00 -0700 -070000 -07:00:00",
	"Z07 Z07:00 Z0700 Z070000 Z07:00:00 MST", "Mon Monday Jan January Mond Janu", "_2006 2006_ 12006 0.5 5.0",
	"PM pm 03 3 15", "day 002 of 2006", "Month 01 Monday", "", "no elements here"}

func writeTimes(w *bufio.Writer) {
	type tm struct {
		sec, nsec int64
		offset    int
		zone      string
	}
	times := []tm{{0, 0, 0, "UTC"}, {1257894000, 0, 0, "UTC"}, {1136239445, 123456789, -7 * 3600, "MST"},
		{1136239445, 100000000, 5*3600 + 30*60, "IST"}, {951782400, 1000, 3600, ""}, {-62135596800, 0, 0, "UTC"},
		{253402300799, 999999999, 0, "UTC"}, {1700000000, 50, -(3*3600 + 30*60 + 15), "X"}, {43200, 0, 0, "UTC"},
		{-1, 999999999, 14 * 3600, "LINT"}, {-86400 * 366 * 3, 0, 0, "UTC"}, {1709164800, 0, 0, "UTC"},
		{1735603200, 7, 0, "UTC"}, {-62167219200, 0, 0, "UTC"}, {-62198755200, 0, 0, "UTC"}}
	for _, t := range times {
		v := time.Unix(t.sec, t.nsec).In(time.FixedZone(t.zone, t.offset))
		for _, l := range layouts {
			fmt.Fprintf(w, "format\t%d\t%d\t%d\t%s\t%s\t%s\n", t.sec, t.nsec, t.offset, q(t.zone), q(l), q(v.Format(l)))
		}
	}
	type pc struct{ layout, value string }
	parses := []pc{
		{time.RFC3339, "2006-01-02T15:04:05Z"}, {time.RFC3339, "2006-01-02T15:04:05+07:00"},
		{time.RFC3339, "2006-01-02T15:04:05.123456789-08:00"}, {time.RFC3339Nano, "2006-01-02T15:04:05.1Z"},
		{time.RFC3339Nano, "2006-01-02T15:04:05Z"}, {time.RFC3339, "x"}, {time.RFC3339, "2006-01-02"},
		{time.RFC3339, "2006-13-02T15:04:05Z"}, {time.RFC3339, "2006-02-30T15:04:05Z"}, {time.RFC3339, "2006-01-02T25:04:05Z"},
		{time.RFC3339, "2006-01-02T15:60:05Z"}, {time.RFC3339, "2006-01-02T15:04:61Z"}, {time.RFC3339, "2006-01-02T15:04:05Zjunk"},
		{time.RFC3339, "2006-01-02T15:04:05+0700"}, {time.RFC3339, "2006-01-02T15:04:05,5Z"},
		{time.ANSIC, "Mon Jan  2 15:04:05 2006"}, {time.ANSIC, "Mon Jan 2 15:04:05 2006"}, {time.UnixDate, "Mon Jan  2 15:04:05 MST 2006"},
		{time.UnixDate, "Thu Feb  4 21:00:57 PST 2010"}, {time.UnixDate, "Thu Feb  4 21:00:57 UTC 2010"},
		{time.RFC1123, "Mon, 02 Jan 2006 15:04:05 GMT"}, {time.RFC1123, "Mon, 02 Jan 2006 15:04:05 GMT+3"},
		{time.RFC1123, "Mon, 02 Jan 2006 15:04:05 ChST"}, {time.RFC1123, "Mon, 02 Jan 2006 15:04:05 CEST"},
		{time.RFC1123, "Mon, 02 Jan 2006 15:04:05 Abc"}, {time.RFC1123, "Mon, 02 Jan 2006 15:04:05 +03"},
		{time.RFC1123Z, "Mon, 02 Jan 2006 15:04:05 -0700"}, {time.RFC1123Z, "mon, 02 JAN 2006 15:04:05 -0700"},
		{time.RFC850, "Monday, 02-Jan-06 15:04:05 MST"}, {time.RFC850, "Monday, 02-Jan-70 15:04:05 MST"},
		{time.RFC850, "Monday, 02-Jan-68 15:04:05 MST"}, {time.Kitchen, "3:04PM"}, {time.Kitchen, "12:00AM"}, {time.Kitchen, "12:30PM"},
		{time.Kitchen, "13:04PM"}, {time.Kitchen, "3:04XM"}, {time.Stamp, "Feb  3 04:05:06"}, {time.StampMilli, "Feb  3 04:05:06.123"},
		{time.StampMilli, "Feb  3 04:05:06.12"}, {time.StampMicro, "Feb  3 04:05:06.123456"}, {"2006-01-02", "2024-02-29"},
		{"2006-01-02", "2023-02-29"}, {"2006-01-02", "99-01-01"}, {"2006-002", "2024-060"}, {"2006-002", "2023-060"},
		{"2006-002", "2024-366"}, {"2006-002", "2023-366"}, {"2006-01-002", "2024-03-061"}, {"2006-01-002", "2024-02-061"},
		{"2006-02-002", "2024-02-060"}, {"__2 2006", " 60 2024"}, {"15:04:05", "23:59:59.987654321"}, {"15:04:05", "23:59:59.9876543219999"},
		{"15:04:05.000", "23:59:59.98"}, {"15:04:05.999", "23:59:59"}, {"15:04:05.999", "23:59:59.123456"},
		{"2006-01-02 15:04:05.999999999 -0700 MST", "2009-11-10 23:00:00 +0000 UTC"},
		{"2006-01-02 15:04:05.999999999 -0700 MST", "2009-11-10 16:00:00.5 -0700 MST"},
		{"2006-01-02 15:04:05 -07:00:00", "2009-11-10 16:00:00 -07:30:15"}, {"2006-01-02 15:04:05 -070000", "2009-11-10 16:00:00 +013015"},
		{"2006-01-02 15:04:05 Z07", "2009-11-10 16:00:00 -03"}, {"2006-01-02 15:04:05 Z07", "2009-11-10 16:00:00 Z"},
		{"2006-01-02 15:04:05 -07", "2009-11-10 16:00:00 Z"}, {"Jan 2 2006", "January 2 2006"}, {"January 2 2006", "Jan 2 2006"},
		{"Mon Jan 2 2006", "Xyz Jan 2 2006"}, {"2006 01 02", "2006  01   02"}, {"2006 01 02", "2006-01-02"}, {"2006-01-02", "2006-1-02"},
		{"2006-1-2", "2006-1-2"}, {"2006-1-2", "2006-11-22"}, {"06", "x9"}, {"2006", "-123"}, {"pm 3", "am 12"},
		{"3:04 pm", "11:59 pm"}, {"", ""}, {"", "x"}, {"2006-01-02T15:04:05Z07:00", "2006-01-02T15:04:05-23:59"},
		{"2006-01-02 MST", "2006-01-02 WITA"}, {"2006-01-02 MST", "2006-01-02 WIB"}, {"2006-01-02 MST", "2006-01-02 ABCDEF"},
		{"2006-01-02 MST", "2006-01-02 \xff"}, {"2006-01-02 .000", "2006-01-02 .123"}, {"2006-01-02 ,000", "2006-01-02 ,123"},
		{"15:04:05.000000000000", "01:02:03.123456789123"},
	}
	for _, p := range parses {
		t, err := time.Parse(p.layout, p.value)
		if err != nil {
			fmt.Fprintf(w, "parse\t%s\t%s\terror\t%s\n", q(p.layout), q(p.value), q(err.Error()))
			continue
		}
		name, offset := t.Zone()
		fmt.Fprintf(w, "parse\t%s\t%s\tok\t%d\t%d\t%d\t%s\n", q(p.layout), q(p.value), t.Unix(), t.Nanosecond(), offset, q(name))
	}
}

// Parsing where the local zone takes part; written with TZ=America/New_York.
func writeLocalTimes(w *bufio.Writer) {
	type pc struct{ layout, value string }
	parses := []pc{
		{time.RFC3339, "2024-07-01T12:00:00-04:00"}, {time.RFC3339, "2024-01-01T12:00:00-05:00"},
		{time.RFC3339, "2024-01-01T12:00:00-04:00"}, {time.RFC3339, "2024-07-01T12:00:00Z"},
		{time.UnixDate, "Mon Jul  1 12:00:00 EDT 2024"}, {time.UnixDate, "Mon Jan  1 12:00:00 EST 2024"},
		{time.UnixDate, "Mon Jan  1 12:00:00 EDT 2024"}, {time.UnixDate, "Mon Jan  1 12:00:00 PST 2024"},
		{"2006-01-02 15:04", "2024-07-01 12:00"}, {"2006-01-02 15:04 -0700 MST", "2024-07-01 12:00 -0400 EDT"},
		{"2006-01-02 15:04 -0700 MST", "2024-07-01 12:00 -0400 XYZ"},
	}
	for _, p := range parses {
		t, err := time.Parse(p.layout, p.value)
		if err != nil {
			fmt.Fprintf(w, "parse\t%s\t%s\terror\t%s\n", q(p.layout), q(p.value), q(err.Error()))
			continue
		}
		name, offset := t.Zone()
		fmt.Fprintf(w, "parse\t%s\t%s\tok\t%d\t%d\t%d\t%s\n", q(p.layout), q(p.value), t.Unix(), t.Nanosecond(), offset, q(name))
	}
	for _, sec := range []int64{1719835200, 1704110400, 0} {
		t := time.Unix(sec, 0)
		fmt.Fprintf(w, "local\t%d\t%s\n", sec, q(t.String()))
	}
}

func main() {
	files := map[string]func(*bufio.Writer){
		"testdata/format_cases.tsv":   writePrintf,
		"testdata/format_floats.tsv":  writeFloats,
		"testdata/format_quotes.tsv":  writeQuotes,
		"testdata/duration_cases.tsv": writeDurations,
		"testdata/time_cases.tsv":     writeTimes,
	}
	if os.Getenv("TZ") == "America/New_York" {
		files = map[string]func(*bufio.Writer){"testdata/time_local_new_york.tsv": writeLocalTimes}
	} else if os.Getenv("TZ") != "UTC" {
		panic("run with TZ=UTC, then with TZ=America/New_York")
	}
	for name, gen := range files {
		f, err := os.Create(name)
		if err != nil {
			panic(err)
		}
		w := bufio.NewWriter(f)
		gen(w)
		if err := w.Flush(); err != nil {
			panic(err)
		}
		f.Close()
	}
}

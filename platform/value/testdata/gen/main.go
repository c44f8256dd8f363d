// Writes the expected Go text of floats, durations and times used by the
// value tests: go run main.go > ../go_text.tsv
package main

import (
	"fmt"
	"math"
	"time"
)

func main() {
	floats := []float64{0, 1, -1, 0.1, 1.5, 100, 123456, 1234567, 1e6, 1e20, 1e21, 1e-4, 1e-5,
		0.000123, 3.141592653589793, 1.7976931348623157e308, 5e-324, 2.5e-7, 12345678.9,
		-0.0, math.Inf(1), math.Inf(-1), math.NaN(), 0.3 * 3}
	for _, f := range floats {
		fmt.Printf("g64\t%v\t%v\n", math.Float64bits(f), f)
	}
	f32 := []float32{0.1, 1.1, 16777216, 3.4028235e38, 1e-7, 0.3333333, 100000}
	for _, f := range f32 {
		fmt.Printf("g32\t%v\t%v\n", math.Float32bits(f), f)
	}
	durs := []time.Duration{0, 1, 999, 1000, 1500, time.Millisecond, 1500 * time.Millisecond,
		time.Second, 61 * time.Second, time.Hour + 2*time.Minute + 3*time.Second + 500*time.Millisecond,
		-90 * time.Minute, 100 * time.Hour, math.MinInt64, math.MaxInt64, 1001 * time.Microsecond}
	for _, d := range durs {
		fmt.Printf("dur\t%d\t%v\n", int64(d), d)
	}
	times := []time.Time{
		time.Unix(0, 0).UTC(),
		time.Unix(1700000000, 123456789).UTC(),
		time.Unix(1700000000, 120000000).In(time.FixedZone("", 3600)),
		time.Unix(-1, 0).In(time.FixedZone("", -5*3600-30*60)),
		time.Unix(951782400, 0).UTC(),
	}
	for _, t := range times {
		_, off := t.Zone()
		fmt.Printf("time\t%d %d %d %s\t%v\t%s\n", t.Unix(), t.Nanosecond(), off, t.Location(), t, t.Format(time.RFC3339Nano))
	}
	// time.Parse(time.RFC3339, ...): the instant and offset read, or the error.
	rfc3339 := []string{"2024-01-01T00:00:00Z", "2024-01-01t00:00:00z", "2024-01-01t00:00:00Z",
		"2024-01-01T00:00:00z", "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00-23:59",
		"2024-01-01T00:00:00+99:00", "2024-01-01T00:00:00+01:60", "2024-01-01T00:00:00+0100",
		"2024-01-01T00:00:00+01", "2024-01-01T00:00:00.123456789Z", "2024-01-01T00:00:00.1234567891Z",
		"2024-01-01T00:00:00,5Z", "2024-01-01T00:00:00.Z", "2024-01-01T24:00:00Z", "2024-02-29T00:00:00Z",
		"2023-02-29T00:00:00Z", "2024-01-01T00:00:60Z", "2024-01-01 00:00:00Z", "2024-1-01T00:00:00Z",
		"0000-01-01T00:00:00Z", "2024-01-01T00:00:00-00:00", "2024-01-01T00:00:00.5+05:30",
		"2024-01-01T00:00:00", "2024-01-01T00:00:00Z "}
	for _, in := range rfc3339 {
		t, err := time.Parse(time.RFC3339, in)
		if err != nil {
			fmt.Printf("rfc3339\t%s\terror\t%s\n", in, err)
			continue
		}
		_, off := t.Zone()
		fmt.Printf("rfc3339\t%s\t%d %d %d\n", in, t.Unix(), t.Nanosecond(), off)
	}
}

// Times Go's encoding/json on the benchmark document, for comparison with
// bench/json_bench.cc: JSON_BENCH_DUMP=doc.json json_bench; then
//
//	GO111MODULE=off go run main.go doc.json
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"runtime"
	"time"
)

func main() {
	data, err := os.ReadFile(os.Args[1])
	if err != nil {
		panic(err)
	}
	const rounds = 5
	var decode, encode time.Duration
	var out []byte
	var heap uint64
	for i := 0; i < rounds; i++ {
		runtime.GC()
		var before runtime.MemStats
		runtime.ReadMemStats(&before)
		start := time.Now()
		var v interface{}
		if err := json.Unmarshal(data, &v); err != nil {
			panic(err)
		}
		decode += time.Since(start)
		var after runtime.MemStats
		runtime.ReadMemStats(&after)
		heap = after.TotalAlloc - before.TotalAlloc
		start = time.Now()
		out, err = json.Marshal(v)
		if err != nil {
			panic(err)
		}
		encode += time.Since(start)
	}
	mb := float64(len(data)) / 1e6
	fmt.Printf("decode %.1f MB/s, encode %.1f MB/s, round trip %.1f MB/s, allocated while decoding %.2f bytes per input byte (%d bytes out)\n",
		mb*rounds/decode.Seconds(), float64(len(out))/1e6*rounds/encode.Seconds(), mb*rounds/(decode+encode).Seconds(),
		float64(heap)/float64(len(data)), len(out))
}

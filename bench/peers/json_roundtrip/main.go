// The Go side of bench/json_process.sh: reads a file, decodes it with
// encoding/json into interface{} values, encodes it back and writes it to
// standard output, as json-roundtrip does.
//
//	GO111MODULE=off go build -o json-roundtrip-go main.go
//	./json-roundtrip-go [-number] FILE
package main

import (
	"bytes"
	"encoding/json"
	"flag"
	"fmt"
	"os"
)

func main() {
	number := flag.Bool("number", false, "keep numbers as their text (json.Number)")
	flag.Parse()
	if flag.NArg() != 1 {
		fmt.Fprintln(os.Stderr, "usage: json-roundtrip-go [-number] FILE")
		os.Exit(2)
	}
	data, err := os.ReadFile(flag.Arg(0))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	var v interface{}
	if *number {
		dec := json.NewDecoder(bytes.NewReader(data))
		dec.UseNumber()
		err = dec.Decode(&v)
	} else {
		err = json.Unmarshal(data, &v)
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	// Encoder.Encode writes the whole text in one write, newline included.
	if err := json.NewEncoder(os.Stdout).Encode(v); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

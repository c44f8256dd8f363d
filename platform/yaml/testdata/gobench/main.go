// Times Go's yaml.v3 on the stream bench/yaml_bench.cc reads and writes:
// decoding into nodes, then encoding them back with indentation 2.
//
//	GO111MODULE=off GOPATH=/usr/share/gocode go run main.go
package main

import (
	"bytes"
	"fmt"
	"io"
	"strconv"
	"time"

	"gopkg.in/yaml.v3"
)

func manifest(i int) string {
	n := strconv.Itoa(i)
	s := "# Deployment " + n + "\n"
	s += "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n"
	s += "  name: app-" + n + "\n  namespace: team-" + strconv.Itoa(i%17) + "\n"
	s += "  labels:\n    app.kubernetes.io/name: app-" + n + "\n    tier: \"backend\"\n"
	s += "  annotations:\n    # set by the pipeline\n    deploy/revision: \"" + strconv.Itoa(i*7) + "\"\n"
	s += "spec:\n  replicas: " + strconv.Itoa(1+i%5) + " # scaled\n"
	s += "  selector:\n    matchLabels: {app.kubernetes.io/name: app-" + n + "}\n"
	s += "  template:\n    spec:\n      containers:\n"
	for c := 0; c < 1+i%3; c++ {
		cn := strconv.Itoa(c)
		s += "      - name: c" + cn + "\n"
		s += "        image: registry.example.test/app:" + strconv.Itoa(i%100) + "." + cn + "\n"
		s += "        args: [\"--port\", \"80" + cn + "\", --verbose]\n"
		s += "        env:\n"
		s += "        - name: MODE\n          value: 'production'\n"
		s += "        - name: SCRIPT\n          value: |\n            echo start\n            run --id " + n + "\n"
		s += "        resources:\n          limits: {cpu: 500m, memory: 256Mi}\n"
	}
	s += "---\n"
	return s
}

func main() {
	var b bytes.Buffer
	for i := 0; b.Len() < 10*1024*1024; i++ {
		b.WriteString(manifest(i))
	}
	text := b.Bytes()
	mb := float64(len(text)) / (1024 * 1024)
	for round := 0; round < 3; round++ {
		start := time.Now()
		dec := yaml.NewDecoder(bytes.NewReader(text))
		var docs []*yaml.Node
		for {
			var n yaml.Node
			if err := dec.Decode(&n); err == io.EOF {
				break
			} else if err != nil {
				panic(err)
			}
			docs = append(docs, &n)
		}
		read := time.Since(start)
		start = time.Now()
		var out bytes.Buffer
		enc := yaml.NewEncoder(&out)
		enc.SetIndent(2)
		for _, d := range docs {
			if err := enc.Encode(d); err != nil {
				panic(err)
			}
		}
		enc.Close()
		write := time.Since(start)
		fmt.Printf("read %.1f MB/s, write %.1f MB/s, both %.1f MB/s\n", mb/read.Seconds(), mb/write.Seconds(), mb/(read+write).Seconds())
	}
}

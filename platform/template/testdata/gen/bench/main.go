// Command bench times Go's text/template on the template and data of
// bench/template_bench.cc. Run offline from this folder:
//
//	GO111MODULE=off GOPATH=/usr/share/gocode go run main.go
package main

import (
	"bytes"
	"fmt"
	"strings"
	"testing"
	"text/template"

	"github.com/Masterminds/sprig"
)

const text = `{{range .items}}{{.name}}: {{printf "%05d %-8s %.2f" .id .kind .ratio}} {{.kind | upper | len}}
{{end}}`

func main() {
	kinds := []string{"pod", "service", "node", "volume"}
	items := make([]interface{}, 100000)
	for i := range items {
		items[i] = map[string]interface{}{
			"name": fmt.Sprintf("item-%d", i), "id": int64(i), "kind": kinds[i%4], "ratio": float64(i) / 7.0,
		}
	}
	data := map[string]interface{}{"items": items}
	t := template.Must(template.New("bench").Funcs(sprig.TxtFuncMap()).Parse(text))
	var b bytes.Buffer
	r := testing.Benchmark(func(tb *testing.B) {
		for i := 0; i < tb.N; i++ {
			b.Reset()
			if err := t.Execute(&b, data); err != nil {
				panic(err)
			}
		}
	})
	fmt.Printf("go text/template: %.1f ms per render (%d bytes)\n", float64(r.NsPerOp())/1e6, b.Len())
	_ = strings.ToUpper
}

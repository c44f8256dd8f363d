// The Go side of bench/listing_bench's JSON listing (BM_GetWorkloadsJSON):
// lists workloads page by page, follows each page's Link to the next, reads
// the impact overview the same way, and prints the listing that
// `veltrane get workloads -o json` prints, byte for byte, with net/http and
// encoding/json.
//
//	GO111MODULE=off go build -o workloads-json-go main.go
//	VELTRANE_TOKEN=t ./workloads-json-go LIST_URL OVERVIEW_URL
package main

import (
	"bufio"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"os"
	"strings"
)

type status struct {
	Phase string `json:"phase,omitempty"`
}

// A listed workload as the program writes an item it did not fetch.
type workload struct {
	Cluster   string            `json:"cluster"`
	Resource  string            `json:"resource"`
	Namespace string            `json:"namespace,omitempty"`
	Name      string            `json:"name"`
	Labels    map[string]string `json:"labels,omitempty"`
	Status    status            `json:"status"`
}

type workloadItem struct {
	Cluster   string            `json:"cluster"`
	Resource  string            `json:"resource"`
	Namespace string            `json:"namespace,omitempty"`
	Name      string            `json:"name"`
	State     string            `json:"state"`
	Labels    map[string]string `json:"labels,omitempty"`
}

type workloadIndex struct {
	Workloads []workloadItem `json:"workloads"`
}

type overviewItem struct {
	Cluster         string   `json:"cluster"`
	Resource        string   `json:"resource"`
	Namespace       string   `json:"namespace,omitempty"`
	Name            string   `json:"name"`
	EfficiencyScore *int64   `json:"efficiencyScore"`
	ImpactCost      *float64 `json:"impactCost"`
}

type overview struct {
	Workloads []overviewItem `json:"workloads"`
}

// next is the target of the Link header's rel="next" entry, resolved
// against the page's own address; empty on the last page.
func next(resp *http.Response) string {
	for _, part := range strings.Split(resp.Header.Get("Link"), ",") {
		part = strings.TrimSpace(part)
		if !strings.HasSuffix(part, `rel="next"`) {
			continue
		}
		start, end := strings.Index(part, "<"), strings.Index(part, ">")
		if start < 0 || end < start {
			continue
		}
		ref, err := url.Parse(part[start+1 : end])
		if err != nil {
			return ""
		}
		return resp.Request.URL.ResolveReference(ref).String()
	}
	return ""
}

// pages decodes every page from first on into a fresh value and hands it on.
func pages[T any](client *http.Client, token, first string, each func(*T)) error {
	for ref := first; ref != ""; {
		req, err := http.NewRequest("GET", ref, nil)
		if err != nil {
			return err
		}
		req.Header.Set("Accept", "application/json")
		req.Header.Set("Authorization", "Bearer "+token)
		resp, err := client.Do(req)
		if err != nil {
			return err
		}
		if resp.StatusCode != http.StatusOK {
			resp.Body.Close()
			return fmt.Errorf("%s: %s", ref, resp.Status)
		}
		var page T
		err = json.NewDecoder(resp.Body).Decode(&page)
		// Read to its end, so that the connection is kept for the next page.
		io.Copy(io.Discard, resp.Body)
		resp.Body.Close()
		if err != nil {
			return err
		}
		each(&page)
		ref = next(resp)
	}
	return nil
}

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: workloads-json-go LIST_URL OVERVIEW_URL")
		os.Exit(2)
	}
	token := os.Getenv("VELTRANE_TOKEN")
	client := &http.Client{}
	var out struct {
		Items []workload `json:"items"`
	}
	err := pages(client, token, os.Args[1], func(p *workloadIndex) {
		for _, w := range p.Workloads {
			out.Items = append(out.Items, workload{w.Cluster, w.Resource, w.Namespace, w.Name, w.Labels, status{w.State}})
		}
	})
	// The overview is read and checked; JSON shows nothing of it.
	if err == nil {
		err = pages(client, token, os.Args[2], func(p *overview) {})
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	enc := json.NewEncoder(w)
	enc.SetEscapeHTML(false)
	enc.SetIndent("", "  ")
	if err := enc.Encode(&out); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

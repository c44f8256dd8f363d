// The Go side of the table rows of bench/listing_bench (BM_GetWorkloadsTable):
// lists workloads page by page, follows each page's Link to the next, reads
// the impact overview the same way, and prints the table that
// `veltrane get workloads` prints, byte for byte, with net/http,
// encoding/json and text/tabwriter.
//
//	GO111MODULE=off go build -o workloads-table-go main.go
//	VELTRANE_TOKEN=t ./workloads-table-go LIST_URL OVERVIEW_URL
package main

import (
	"bufio"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"os"
	"strconv"
	"strings"
	"text/tabwriter"
)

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
	Cluster         string `json:"cluster"`
	Resource        string `json:"resource"`
	Namespace       string `json:"namespace,omitempty"`
	Name            string `json:"name"`
	EfficiencyScore *int64 `json:"efficiencyScore"`
}

type overview struct {
	Workloads []overviewItem `json:"workloads"`
}

type row struct {
	cluster, namespace, resource, name, efficiency, status string
}

type key struct{ cluster, resource, namespace, name string }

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
		fmt.Fprintln(os.Stderr, "usage: workloads-table-go LIST_URL OVERVIEW_URL")
		os.Exit(2)
	}
	token := os.Getenv("VELTRANE_TOKEN")
	client := &http.Client{}
	var rows []row
	index := map[key]int{}
	err := pages(client, token, os.Args[1], func(p *workloadIndex) {
		for _, w := range p.Workloads {
			index[key{w.Cluster, w.Resource, w.Namespace, w.Name}] = len(rows)
			rows = append(rows, row{cluster: w.Cluster, namespace: w.Namespace, resource: w.Resource, name: w.Name, status: w.State})
		}
	})
	if err == nil {
		err = pages(client, token, os.Args[2], func(p *overview) {
			for _, o := range p.Workloads {
				i, ok := index[key{o.Cluster, o.Resource, o.Namespace, o.Name}]
				if !ok {
					continue
				}
				if o.EfficiencyScore != nil {
					rows[i].efficiency = strconv.FormatInt(*o.EfficiencyScore, 10)
				} else {
					rows[i].efficiency = "--"
				}
			}
		})
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}

	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	w := tabwriter.NewWriter(out, 0, 8, 3, ' ', 0)
	defer w.Flush()
	if len(rows) == 0 {
		fmt.Fprint(w, "No results found.\n")
		return
	}
	// The efficiency column is left out when no row has a figure.
	efficiency := false
	for _, r := range rows {
		efficiency = efficiency || r.efficiency != ""
	}
	if efficiency {
		fmt.Fprint(w, "CLUSTER\tNAMESPACE\tTYPE\tNAME\tEFFICIENCY\tSTATUS\n")
	} else {
		fmt.Fprint(w, "CLUSTER\tNAMESPACE\tTYPE\tNAME\tSTATUS\n")
	}
	for _, r := range rows {
		if efficiency {
			fmt.Fprintf(w, "%s\t%s\t%s\t%s\t%s\t%s\n", r.cluster, r.namespace, r.resource, r.name, r.efficiency, r.status)
		} else {
			fmt.Fprintf(w, "%s\t%s\t%s\t%s\t%s\n", r.cluster, r.namespace, r.resource, r.name, r.status)
		}
	}
}

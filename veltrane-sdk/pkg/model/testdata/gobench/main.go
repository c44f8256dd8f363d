// Times Go's encoding/json decoding a page of 1,000 workload records into
// structs equivalent to the model's, and encoding it back, for comparison
// with bench/model_bench.cc: MODEL_BENCH_DUMP=page.json model_bench; then
//
//	GO111MODULE=off go run main.go page.json
//
// and likewise with MODEL_BENCH_INDEX_DUMP=index.json for the list page
// (go run main.go -index index.json).
// Quantities are held as texts here, which only makes Go's side faster.
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"runtime"
	"syscall"
	"time"
)

// The CPU time of the whole process so far, every thread's (the
// collector's included), for comparing CPU with CPU.
func cpu() time.Duration {
	var u syscall.Rusage
	if err := syscall.Getrusage(syscall.RUSAGE_SELF, &u); err != nil {
		panic(err)
	}
	return time.Duration(u.Utime.Nano() + u.Stime.Nano())
}

type Condition struct {
	Type               string    `json:"type"`
	Status             string    `json:"status"`
	LastProbeTime      time.Time `json:"lastProbeTime"`
	LastTransitionTime time.Time `json:"lastTransitionTime"`
	Reason             string    `json:"reason,omitempty"`
	Message            string    `json:"message,omitempty"`
	Details            []struct {
		ClusterName   string `json:"clusterName,omitempty"`
		PodName       string `json:"podName,omitempty"`
		ContainerName string `json:"containerName,omitempty"`
		ResourceName  string `json:"resourceName,omitempty"`
		Reason        string `json:"reason,omitempty"`
		Message       string `json:"message,omitempty"`
	} `json:"details,omitempty"`
}

type PatchTarget struct {
	APIVersion string `json:"apiVersion"`
	Kind       string `json:"kind"`
	Name       string `json:"name"`
}

type Resource struct {
	PatchPath   string  `json:"patchPath,omitempty"`
	PatchFormat string  `json:"patchFormat,omitempty"`
	Min         *string `json:"min,omitempty"`
	Max         *string `json:"max,omitempty"`
}

type ResourceRequests struct {
	Resource `json:",inline"`
	Preserve bool    `json:"preserve,omitempty"`
	Step     *string `json:"step,omitempty"`
	Goal     string  `json:"goal,omitempty"`
}

type ResourceLimits struct {
	Resource          `json:",inline"`
	Preserve          bool     `json:"preserve,omitempty"`
	PreserveUnsetOnly bool     `json:"preserveUnsetOnly,omitempty"`
	PreserveAsMin     bool     `json:"preserveAsMin,omitempty"`
	LimitRequestRatio *float32 `json:"limitRequestRatio,omitempty"`
}

type ContainerResourceValues struct {
	ContainerName string                      `json:"containerName,omitempty"`
	Requests      map[string]ResourceRequests `json:"requests,omitempty"`
	Limits        map[string]ResourceLimits   `json:"limits,omitempty"`
}

type ResourceTarget struct {
	Resource `json:",inline"`
}

type MetricTarget struct {
	AverageUtilization *ResourceTarget `json:"averageUtilization,omitempty"`
	AverageValue       *ResourceTarget `json:"averageValue,omitempty"`
	Value              *ResourceTarget `json:"value,omitempty"`
}

type MetricIdentifier struct {
	Name     string `json:"name"`
	Selector string `json:"selector,omitempty"`
}

type MetricSpec struct {
	ContainerResource *struct {
		Name      string       `json:"name"`
		Container string       `json:"container"`
		Target    MetricTarget `json:"target"`
	} `json:"containerResource,omitempty"`
	External *struct {
		Metric MetricIdentifier `json:"metric"`
		Target MetricTarget     `json:"target"`
	} `json:"external,omitempty"`
	Object *struct {
		DescribedObject PatchTarget      `json:"describedObject"`
		Metric          MetricIdentifier `json:"metric"`
		Target          MetricTarget     `json:"target"`
	} `json:"object,omitempty"`
	Pods *struct {
		Metric MetricIdentifier `json:"metric"`
		Target MetricTarget     `json:"target"`
	} `json:"pods,omitempty"`
	Resource *struct {
		Name   string       `json:"name"`
		Target MetricTarget `json:"target"`
	} `json:"resource,omitempty"`
}

type Values struct {
	ContainerResources []ContainerResourceValues `json:"containerResources,omitempty"`
	AutoScaling        *struct {
		Metrics             []MetricSpec `json:"metrics,omitempty"`
		AutoscalerTargetRef PatchTarget  `json:"autoscalerTargetRef"`
	} `json:"autoScaling,omitempty"`
	Scheduling *struct {
		NodeAffinity       json.RawMessage `json:"nodeAffinity,omitempty"`
		InstanceCategories *struct {
			PatchPath        string `json:"patchPath,omitempty"`
			PatchFormat      string `json:"patchFormat,omitempty"`
			NodeAffinityType string `json:"nodeAffinityType,omitempty"`
			Weight           int32  `json:"weight,omitempty"`
		} `json:"instanceCategories,omitempty"`
	} `json:"scheduling,omitempty"`
}

type Pod struct {
	Name   string            `json:"name,omitempty"`
	Goal   string            `json:"goal,omitempty"`
	Goals  map[string]string `json:"goals,omitempty"`
	Values Values            `json:"values"`
}

type Threshold struct {
	Name          string  `json:"name"`
	Container     string  `json:"container,omitempty"`
	PercentChange int32   `json:"percentChange,omitempty"`
	UnitChange    *string `json:"unitChange,omitempty"`
}

type Workload struct {
	ClusterName            string            `json:"cluster"`
	Resource               string            `json:"resource"`
	Namespace              string            `json:"namespace,omitempty"`
	Name                   string            `json:"name"`
	Labels                 map[string]string `json:"labels,omitempty"`
	Annotations            map[string]string `json:"annotations,omitempty"`
	Schedule               string            `json:"schedule,omitempty"`
	RecommendationHandlers *struct {
		Applier []struct {
			Selector   string      `json:"selector,omitempty"`
			Thresholds []Threshold `json:"thresholds,omitempty"`
		} `json:"applier,omitempty"`
	} `json:"recommendationHandlers,omitempty"`
	PatchTarget *PatchTarget `json:"patchTarget,omitempty"`
	Pods        []Pod        `json:"pods,omitempty"`
	Status      struct {
		Phase      string      `json:"phase"`
		Conditions []Condition `json:"conditions,omitempty"`
	} `json:"status"`
}

type WorkloadIndex struct {
	Workloads []struct {
		Reference   string            `json:"href"`
		ClusterName string            `json:"cluster"`
		Resource    string            `json:"resource"`
		Namespace   string            `json:"namespace,omitempty"`
		Name        string            `json:"name"`
		State       string            `json:"state"`
		Labels      map[string]string `json:"labels,omitempty"`
	} `json:"workloads"`
}

func main() {
	if os.Args[1] == "-index" {
		measure(os.Args[2], func() interface{} { return &WorkloadIndex{} })
		return
	}
	measure(os.Args[1], func() interface{} { return &[]Workload{} })
}

func measure(path string, fresh func() interface{}) {
	data, err := os.ReadFile(path)
	if err != nil {
		panic(err)
	}
	const rounds = 20
	var decode, encode, decodeCPU, encodeCPU time.Duration
	var out []byte
	var heap, held uint64
	for i := 0; i < rounds; i++ {
		runtime.GC()
		var before runtime.MemStats
		runtime.ReadMemStats(&before)
		start, startCPU := time.Now(), cpu()
		page := fresh()
		if err := json.Unmarshal(data, page); err != nil {
			panic(err)
		}
		decode += time.Since(start)
		decodeCPU += cpu() - startCPU
		var after runtime.MemStats
		runtime.ReadMemStats(&after)
		heap = after.TotalAlloc - before.TotalAlloc
		runtime.GC()
		runtime.ReadMemStats(&after)
		held = after.HeapAlloc - before.HeapAlloc
		start, startCPU = time.Now(), cpu()
		out, err = json.Marshal(page)
		if err != nil {
			panic(err)
		}
		encode += time.Since(start)
		encodeCPU += cpu() - startCPU
		runtime.KeepAlive(page)
	}
	fmt.Printf("decode %.2f ms (CPU %.2f), encode %.2f ms (CPU %.2f), round trip %.2f ms per page; allocated while decoding %.2f, held by the records %.2f bytes per input byte (%d bytes in, %d out)\n",
		float64(decode.Microseconds())/1000/rounds, float64(decodeCPU.Microseconds())/1000/rounds,
		float64(encode.Microseconds())/1000/rounds, float64(encodeCPU.Microseconds())/1000/rounds,
		float64((decode+encode).Microseconds())/1000/rounds, float64(heap)/float64(len(data)),
		float64(held)/float64(len(data)), len(data), len(out))
}

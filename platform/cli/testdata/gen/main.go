// Writes the expected outputs that the command framework's tests compare
// against: help texts, flag listings, errors, completion protocol output,
// completion scripts and generated documents for one demonstration tree.
//
// Needs Debian's golang-github-spf13-cobra-dev; from this folder:
//
//	GO111MODULE=off GOPATH=/usr/share/gocode go run main.go ../expected
package main

import (
	"bytes"
	"os"
	"path/filepath"
	"time"

	"github.com/spf13/cobra"
	"github.com/spf13/cobra/doc"
)

func newTree() *cobra.Command {
	root := &cobra.Command{
		Use:     "demo",
		Short:   "A demonstration tool",
		Long:    "Demo shows how commands, flags and help fit together.",
		Version: "1.2.3",
	}
	root.PersistentFlags().String("config", "", "configuration `file` to use")
	root.PersistentFlags().CountP("verbose", "v", "more output")
	root.AddGroup(&cobra.Group{ID: "basic", Title: "Basic Commands:"}, &cobra.Group{ID: "other", Title: "Other Commands:"})

	get := &cobra.Command{
		Use:        "get [flags] NAME",
		Aliases:    []string{"list", "ls"},
		SuggestFor: []string{"fetch"},
		GroupID:    "basic",
		Short:      "Display one resource",
		Long:       "Get prints one resource\nin the chosen format.",
		Example:    "  demo get pod\n  demo get -o json pod",
		Args:       cobra.MaximumNArgs(1),
		ValidArgs:  []string{"pod\tA pod", "service\tA service", "node"},
		Run:        func(*cobra.Command, []string) {},
	}
	f := get.Flags()
	f.StringP("output", "o", "table", "output `format`")
	f.Int("limit", 10, "most items to show")
	f.BoolP("watch", "w", false, "watch for changes")
	f.Duration("timeout", 30*time.Second, "how long to wait")
	f.StringSliceP("labels", "l", nil, "labels to match")
	f.StringToString("selector", map[string]string{}, "field selector")
	f.StringArray("name", []string{"a"}, "names to show")
	f.Float64("ratio", 1.5, "sampling ratio")
	f.Int32("tries", 0, "attempts")
	f.Int64("size", 0, "size in bytes")
	f.Uint8("level", 3, "detail level")
	f.String("secret", "", "not shown")
	f.MarkHidden("secret")
	get.RegisterFlagCompletionFunc("output", func(*cobra.Command, []string, string) ([]string, cobra.ShellCompDirective) {
		return []string{"json\tJSON text", "yaml", "table"}, cobra.ShellCompDirectiveNoFileComp
	})
	root.AddCommand(get)

	create := &cobra.Command{
		Use:     "create NAME",
		GroupID: "basic",
		Short:   "Create a resource",
		Args:    cobra.ExactArgs(1),
		Run:     func(*cobra.Command, []string) {},
	}
	cf := create.Flags()
	cf.StringP("file", "f", "", "the `path` of the manifest")
	create.MarkFlagRequired("file")
	create.MarkFlagFilename("file", "yaml", "json")
	cf.String("dry-run", "none", "dry run `mode`")
	cf.Lookup("dry-run").NoOptDefVal = "client"
	cf.String("user", "", "user name")
	cf.String("password", "", "password")
	create.MarkFlagsRequiredTogether("user", "password")
	cf.Bool("json", false, "print JSON")
	cf.Bool("yaml", false, "print YAML")
	create.MarkFlagsMutuallyExclusive("json", "yaml")
	cf.String("dir", "", "a directory")
	create.MarkFlagDirname("dir")
	root.AddCommand(create)

	del := &cobra.Command{Use: "delete NAME...", GroupID: "other", Short: "Delete resources", Args: cobra.MinimumNArgs(1), Run: func(*cobra.Command, []string) {}}
	root.AddCommand(del)
	remove := &cobra.Command{Use: "remove", Deprecated: "use delete instead", Short: "Remove resources", Run: func(*cobra.Command, []string) {}}
	root.AddCommand(remove)
	secret := &cobra.Command{Use: "secret", Hidden: true, Short: "Not listed", Run: func(*cobra.Command, []string) {}}
	root.AddCommand(secret)
	config := &cobra.Command{Use: "config", Short: "Manage the configuration"}
	view := &cobra.Command{Use: "view", Short: "Show the configuration", Run: func(*cobra.Command, []string) {}}
	view.Flags().Bool("raw", false, "show secrets")
	config.AddCommand(view)
	root.AddCommand(config)
	env := &cobra.Command{Use: "environment", Short: "About environment variables", Long: "Variables:\n  DEMO_HOME  where demo keeps its files"}
	root.AddCommand(env)
	return root
}

// A command whose texts need each of the YAML quoting styles.
func quoting() *cobra.Command {
	c := &cobra.Command{
		Use:     "quote",
		Short:   "yes",
		Long:    "  indented first line\nsecond line\n",
		Example: "key: value # not a comment",
		Run:     func(*cobra.Command, []string) {},
	}
	c.Flags().String("hash", "#1", "'single' and a trailing space ")
	c.Flags().String("number", "0x1F", "a usage text that is long enough to be written as a block of its own")
	c.Flags().String("list", "[x]", "- dash first")
	c.Flags().String("tilde", "~", "null-like: ~")
	c.Flags().String("float", "1.5e3", "line one\nline two")
	c.Flags().String("colon", "a:b", "1:20")
	c.DisableAutoGenTag = true
	return c
}

func run(args ...string) (string, string) {
	root := newTree()
	var out, errOut bytes.Buffer
	root.SetOut(&out)
	root.SetErr(&errOut)
	root.SetArgs(args)
	root.Execute()
	return out.String(), errOut.String()
}

func write(dir, name, text string) {
	if err := os.WriteFile(filepath.Join(dir, name), []byte(text), 0o644); err != nil {
		panic(err)
	}
}

func main() {
	// Children are listed in the order they were added.
	cobra.EnableCommandSorting = false
	dir := os.Args[1]
	cases := map[string][]string{
		"help_root.txt":                  {"--help"},
		"help_get.txt":                   {"get", "--help"},
		"help_create.txt":                {"help", "create"},
		"help_config.txt":                {"config", "--help"},
		"help_config_view.txt":           {"config", "view", "-h"},
		"help_environment.txt":           {"help", "environment"},
		"help_completion.txt":            {"completion", "--help"},
		"help_completion_bash.txt":       {"completion", "bash", "--help"},
		"help_completion_zsh.txt":        {"completion", "zsh", "--help"},
		"help_completion_fish.txt":       {"completion", "fish", "--help"},
		"help_completion_powershell.txt": {"completion", "powershell", "--help"},
		"version.txt":                    {"--version"},
		"run_bare_root.txt":              {},
		"unknown_command.txt":            {"gte"},
		"unknown_flag.txt":               {"get", "--bogus"},
		"required_flag.txt":              {"create", "x"},
		"deprecated.txt":                 {"remove"},
		"complete_root.txt":              {"__complete", ""},
		"complete_root_g.txt":            {"__complete", "g"},
		"complete_flags.txt":             {"__complete", "get", "-"},
		"complete_flags_long.txt":        {"__complete", "get", "--l"},
		"complete_flag_value.txt":        {"__complete", "get", "--output", ""},
		"complete_flag_value_eq.txt":     {"__complete", "get", "--output=j"},
		"complete_valid_args.txt":        {"__complete", "get", ""},
		"complete_nodesc.txt":            {"__completeNoDesc", "get", ""},
		"complete_required.txt":          {"__complete", "create", ""},
		"complete_file_ext.txt":          {"__complete", "create", "-f", ""},
		"complete_dir.txt":               {"__complete", "create", "--dir", ""},
		"complete_help.txt":              {"__complete", "help", ""},
		"complete_together.txt":          {"__complete", "create", "--user", "u", "-"},
		"complete_exclusive.txt":         {"__complete", "create", "--json", "--"},
		"complete_unknown.txt":           {"__complete", "nope", ""},
		"complete_bad_flag.txt":          {"__complete", "get", "--bogus", ""},
		"complete_help_flag.txt":         {"__complete", "get", "--help", ""},
		"complete_completion.txt":        {"__complete", "completion", ""},
	}
	for name, args := range cases {
		out, errOut := run(args...)
		write(dir, name, "--- stdout\n"+out+"--- stderr\n"+errOut)
	}
	for _, shell := range []string{"bash", "zsh", "fish", "powershell"} {
		out, _ := run("completion", shell)
		write(dir, "script_"+shell+".txt", out)
	}
	root := newTree()
	root.InitDefaultHelpCmd()
	write(dir, "usage_template.txt", root.UsageTemplate())
	write(dir, "help_template.txt", root.HelpTemplate())
	write(dir, "version_template.txt", root.VersionTemplate())
	root.DisableAutoGenTag = true
	get, _, _ := root.Find([]string{"get"})
	var buf bytes.Buffer
	doc.GenMarkdown(get, &buf)
	write(dir, "doc_get.md", buf.String())
	buf.Reset()
	doc.GenMarkdown(root, &buf)
	write(dir, "doc_root.md", buf.String())
	buf.Reset()
	doc.GenYaml(get, &buf)
	write(dir, "doc_get.yaml", buf.String())
	buf.Reset()
	doc.GenYaml(root, &buf)
	write(dir, "doc_root.yaml", buf.String())
	buf.Reset()
	doc.GenYaml(quoting(), &buf)
	write(dir, "doc_quoting.yaml", buf.String())
}

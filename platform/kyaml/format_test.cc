#include "platform/kyaml/format.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"

namespace platform::kyaml {
namespace {

TEST(FormatTest, OrdersFieldsAndWritesBlockStyle) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // Well-known fields first, in their order; the rest by name; status last.
      {"status: {ready: true}\nzeta: 1\nspec: {replicas: 2}\nkind: Deployment\nalpha: 0\n"
       "metadata: {labels: {b: x, a: y}, name: web}\napiVersion: apps/v1\n",
       "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  labels:\n    a: y\n    b: x\n"
       "spec:\n  replicas: 2\nalpha: 0\nzeta: 1\nstatus:\n  ready: true\n"},
      // Strings that read as other types stay quoted; blocks stay blocks;
      // comments stay; lists keep their order.
      {"kind: ConfigMap # the kind\napiVersion: v1\ndata: {n: \"123\", t: 'true', s: \"plain\", "
       "list: [c, b, a]}\nmetadata: {name: c}\n",
       "apiVersion: v1\nkind: ConfigMap # the kind\nmetadata:\n  name: c\ndata:\n  list:\n  - c\n  - b\n  - a\n"
       "  n: \"123\"\n  s: plain\n  t: \"true\"\n"},
      // Quoted text that YAML 1.1 readers take for a boolean or a number
      // keeps its quotes; the same text plain stays plain, as it was read.
      {"apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, labels: {a: \"yes\", b: 'off', c: \"1:20\", d: yes}}\n"
       "data: {e: [\"on\", \"N\", \"y\", \"nope\"]}\n",
       "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  labels:\n    a: \"yes\"\n    b: 'off'\n"
       "    c: \"1:20\"\n    d: yes\ndata:\n  e:\n  - \"on\"\n  - \"N\"\n  - \"y\"\n  - nope\n"},
      {"kind: Secret\napiVersion: v1\nstringData:\n  key: |\n    line one\n    line two\nmetadata: {name: s}\n",
       "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\nstringData:\n  key: |\n    line one\n    line two\n"},
      {"spec: {containers: [{resources: {}, name: app, image: x, args: [a], command: [b]}]}\n",
       "spec:\n  containers:\n  - name: app\n    image: x\n    command:\n    - b\n    args:\n    - a\n    resources: "
       "{}\n"},
  };
  for (const Case& c : cases) {
    auto nodes = ReadStream(c.in, {.index_annotations = false});
    ASSERT_TRUE(nodes) << nodes.error().Message();
    auto formatted = FormatFilter()->Filter(*nodes);
    ASSERT_TRUE(formatted);
    EXPECT_EQ(WriteStream(*formatted), c.out) << c.in;
  }
}

}  // namespace
}  // namespace platform::kyaml

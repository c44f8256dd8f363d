// Asks the reference consumer (Debian's node-source-map) for the original
// position of every column of every line of bundle.js, plus a column past
// each line's end, and prints the answers as JSON lines:
//   [line, column, source, line, column, name]   (nulls when not found)
// Run once to refresh the fixture:
//   NODE_PATH=/usr/share/nodejs node consumer_answers.js > consumer_answers.jsonl
// (bundle.js and its map come from, in modules/:
//   esbuild --bundle --platform=node --sourcemap=external --outfile=../bundle.js ./case.mjs)
const fs = require("fs");
const { SourceMapConsumer } = require("source-map");
const map = new SourceMapConsumer(JSON.parse(fs.readFileSync(__dirname + "/bundle.js.map", "utf8")));
const lines = fs.readFileSync(__dirname + "/bundle.js", "utf8").split("\n");
for (let i = 0; i < lines.length + 1; i++) {
  const width = i < lines.length ? lines[i].length : 0;
  for (let c = 0; c <= width + 1; c++) {
    const p = map.originalPositionFor({ line: i + 1, column: c });
    console.log(JSON.stringify([i + 1, c, p.source, p.line, p.column, p.name]));
  }
}

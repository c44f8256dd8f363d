// Makes stack.json: runs the bundle of modules/case.mjs (esbuild 0.17, as
// the program runs it, --define:users=123) with node to get the real stack
// of its TypeError, and asks Debian's node-source-map for the original
// position of each frame. node's frames count columns from 1, the map's
// lookup from 0: the frame's column goes in one less, and the answer's
// column is given one more, as the frame counts. From a copy of modules/:
//   esbuild --bundle --platform=node --sourcemap=inline --log-level=info --color=false \
//     --define:users=123 ./case.mjs > bundle.js
//   NODE_PATH=/usr/share/nodejs node stack_answers.js > stack.json
const fs = require("fs");
const { SourceMapConsumer } = require("source-map");
const text = fs.readFileSync("bundle.js", "utf8");
const b64 = text.match(/sourceMappingURL=data:application\/json;base64,(.*)\n?$/)[1];
const map = new SourceMapConsumer(JSON.parse(Buffer.from(b64, "base64").toString()));
require("./bundle.js").default({}).catch((e) => {
  const frames = [];
  for (const m of e.stack.matchAll(/at (\S+) \(.*bundle\.js:(\d+):(\d+)\)/g)) {
    const line = Number(m[2]), column = Number(m[3]);
    const original = map.originalPositionFor({ line, column: column - 1 });
    if (original.column !== null) original.column += 1;
    frames.push({ context: m[1], line, column, original });
  }
  console.log(JSON.stringify({ name: e.name, message: e.message, frames }, null, 2));
});

#!/usr/bin/env node
// Writes describe.tsv: "expression<TAB>description" for every expression
// read from standard input, as the npm package cronstrue describes it in
// English ("ERROR" where it refuses the expression). Run once in a scratch
// folder with cronstrue installed; the tests only read the output:
//   cut -f1 describe.tsv | grep -v '^#' | NODE_PATH=.../node_modules node gen_describe.js > new.tsv
const cronstrue = require('cronstrue');
const version = require('cronstrue/package.json').version;
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
console.log('# expression\tdescription (cronstrue ' + version + ', locale en)');
for (const e of lines) {
  let d;
  try {
    d = cronstrue.toString(e, { locale: 'en' });
  } catch (err) {
    d = 'ERROR';
  }
  console.log(e + '\t' + d);
}

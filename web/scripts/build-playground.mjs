// Builds the playground as one HTML file that works from a static server and opened directly
// (file://, where a page can fetch nothing): the page, the package's JavaScript, the module's
// glue and its .wasm (base64), and the examples, all inline. No network, no dependencies.
// Usage: node build-playground.mjs PACKAGE_DIR EXAMPLES_DIR PLAYGROUND_DIR OUT_HTML
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';

const [packageDir, examplesDir, playgroundDir, out] = process.argv.slice(2);
const read = f => readFileSync(f, 'utf8');

// The module's glue and the package as one module's text: the package's import of the glue and
// its exports dropped, the glue's factory left in scope.
const glue = read(join(packageDir, 'boxkit.mjs')).replace(/export default createBoxkitModule;?\s*$/, '');
if (/\bexport\b/.test(glue.replace(/"[^"]*"/g, ''))) throw new Error('the glue exports more than its factory');
const pkg = read(join(packageDir, 'index.js'))
  .replace(/^import createBoxkitModule from '\.\/boxkit\.mjs';$/m, '')
  .replace(/^export default \w+;$/m, '')
  .replace(/^export (const|class|function|async function) /gm, '$1 ');
if (/^(import|export) /m.test(pkg)) throw new Error('the package has imports or exports the build does not know');

const examples = {};
for (const f of readdirSync(examplesDir).filter(f => f.endsWith('.bk')).sort()) examples[f] = read(join(examplesDir, f));
const wasm = readFileSync(join(packageDir, 'boxkit.wasm')).toString('base64');

// "</script" may not appear inside the inline script: the examples' text is JSON with '<' escaped.
const code = [
  glue,
  pkg,
  `const EXAMPLES = ${JSON.stringify(examples).replace(/</g, '\\u003c')};`,
  `const WASM_BASE64 = "${wasm}";`,
  read(join(playgroundDir, 'playground.js')),
].join('\n');
if (/<\/script/i.test(code)) throw new Error('the inline code holds "</script"');
const page = read(join(playgroundDir, 'index.html'));
if (!page.includes('/*@BOXKIT@*/')) throw new Error('no place for the code in index.html');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page.replace('/*@BOXKIT@*/', () => code));

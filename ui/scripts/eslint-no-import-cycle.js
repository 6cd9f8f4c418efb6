// Lint rule: no module may reach itself through its own imports, so that each can be loaded, read and
// changed before the modules that use it. Imports of types alone are left out: they vanish at build time.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import ts from 'typescript';

const EXTENSIONS = ['.ts', '.tsx', '.js'];

/** The project file a relative specifier names, or null for packages and anything not found. */
function resolveImport(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(from), specifier);
  const candidates = [base, ...EXTENSIONS.map((ext) => base + ext), ...EXTENSIONS.map((ext) => `${base}/index${ext}`)];
  return candidates.find((path) => existsSync(path) && statSync(path).isFile()) ?? null;
}

/** Whether a top-level statement loads another module at run time (not an import of types alone). */
function loadsModule(statement) {
  if (ts.isImportDeclaration(statement)) {
    const clause = statement.importClause;
    if (clause === undefined) return true;
    if (clause.isTypeOnly) return false;
    const named = clause.namedBindings;
    const onlyTypes =
      clause.name === undefined &&
      named !== undefined &&
      ts.isNamedImports(named) &&
      named.elements.length > 0 &&
      named.elements.every((element) => element.isTypeOnly);
    return !onlyTypes;
  }
  return ts.isExportDeclaration(statement) && statement.moduleSpecifier !== undefined && !statement.isTypeOnly;
}

function importsOf(file, text) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false);
  return source.statements
    .filter(loadsModule)
    .map((statement) => resolveImport(file, statement.moduleSpecifier.text))
    .filter((path) => path !== null);
}

/** The files each file imports, read from disk once per lint run. */
const graph = new Map();

function importsOnDisk(file) {
  let imports = graph.get(file);
  if (imports === undefined) {
    imports = importsOf(file, readFileSync(file, 'utf8'));
    graph.set(file, imports);
  }
  return imports;
}

/** A path of imports from `start` back to `target`, or null when there is none. */
function pathBack(start, target) {
  const seen = new Set();
  const walk = (file, trail) => {
    if (file === target) return trail;
    if (seen.has(file)) return null;
    seen.add(file);
    for (const next of importsOnDisk(file)) {
      const found = walk(next, [...trail, next]);
      if (found !== null) return found;
    }
    return null;
  };
  return walk(start, [start]);
}

export const noImportCycle = {
  meta: {
    type: 'problem',
    docs: { description: 'Forbid imports that lead back to the importing module.' },
    messages: { cycle: 'Import cycle: {{ring}}.' },
    schema: [],
  },
  create(context) {
    const file = context.physicalFilename;
    const check = (node) => {
      if (node.source?.type !== 'Literal' || typeof node.source.value !== 'string') return;
      if (node.importKind === 'type' || node.exportKind === 'type') return;
      if (node.specifiers?.length > 0 && node.specifiers.every((s) => s.importKind === 'type')) return;
      const target = resolveImport(file, node.source.value);
      if (target === null) return;
      const ring = target === file ? [file] : pathBack(target, file);
      if (ring === null) return;
      const names = [file, ...ring].map((path) => relative(context.cwd, path));
      context.report({ node, messageId: 'cycle', data: { ring: names.join(' -> ') } });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
    };
  },
};

// The grid the engine page draws into and the test compares: one cell per frame in the atlas's
// order, each as large as the largest source canvas and a gap of 2 pixels.
'use strict';
async function kolamoGrid() {
  const atlas = await (await fetch('data/sheet.json')).json();
  const names = Object.keys(atlas.frames);
  let size = 1;
  for (const name of names) {
    const s = atlas.frames[name].sourceSize;
    size = Math.max(size, s.w, s.h);
  }
  const cellSize = size + 2;
  const columns = 6;
  const rows = Math.max(1, Math.ceil(names.length / columns));
  return {
    names, cellSize, columns,
    width: columns * cellSize, height: rows * cellSize,
    cell: (i) => [(i % columns) * cellSize, Math.floor(i / columns) * cellSize],
  };
}

// The grid the engine page draws into and the test compares: one cell per frame in the atlas's
// order (page after page for a multi-atlas), each as large as the largest source canvas and a gap of 2 pixels.
'use strict';
async function kolamoGrid() {
  const atlas = await (await fetch('data/sheet.json')).json();
  // A multi-atlas (pages) lists its frames page after page.
  const frames = {};
  if (atlas.textures) {
    for (const t of atlas.textures) for (const f of t.frames) frames[f.filename] = f;
  } else {
    Object.assign(frames, atlas.frames);
  }
  const names = Object.keys(frames);
  let size = 1;
  for (const name of names) {
    const s = frames[name].sourceSize;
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

// The report's page: lays out the shown folder as a squarified treemap (d3-hierarchy) and
// keeps the breadcrumb, the largest items, the legend and the tooltip in step with it.
// Every name reaches the page through textContent or an attribute value, never as markup.
(function () {
  'use strict';

  const FOLDER = 1 << 0, SYMLINK = 1 << 1, HARD_LINK = 1 << 2, SPECIAL = 1 << 3;
  const UNREADABLE_FOLDER = 1 << 4, NOT_EXAMINED = 1 << 5, ERROR_BELOW = 1 << 6;
  const OTHER_FILE_SYSTEM = 1 << 7, SEEN_BEFORE = 1 << 8;
  const MERGED = 1 << 16, CONTENTS_LEFT_OUT = 1 << 17;
  const FLAG_NAMES = [
    [SYMLINK, 'symbolic link'], [HARD_LINK, 'hard link'], [SPECIAL, 'special file'],
    [UNREADABLE_FOLDER, 'could not be listed'], [NOT_EXAMINED, 'could not be examined'],
    [ERROR_BELOW, 'unreadable items below'], [OTHER_FILE_SYSTEM, 'other file system, not entered'],
    [SEEN_BEFORE, 'met before (bind mount or loop), not entered'],
    [CONTENTS_LEFT_OUT, 'items not in this report'],
  ];
  const MAX_DEPTH = 4;  // levels drawn below the shown folder
  const MAX_TILES = 3000;  // tiles drawn at once, shallow levels first
  const PALETTE = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f',
                   '#edc948', '#b07aa1', '#ff9da7', '#9c755f', '#86bcb6'];
  const OTHERS_COLOUR = '#bab0ac';
  const KINDS = [
    ['images', '#59a14f', /\.(png|jpe?g|gif|bmp|svgz?|webp|ico|tiff?|heic|xpm|xcf|psd|raw)$/i],
    ['video', '#e15759', /\.(mp4|mkv|avi|mov|webm|m4v|mpe?g|wmv|flv)$/i],
    ['audio', '#ff9da7', /\.(mp3|ogg|oga|flac|wav|m4a|opus|aac|wma|mid)$/i],
    ['archives and packages', '#f28e2b', /\.(zip|gz|tgz|xz|txz|bz2|zst|7z|rar|tar|deb|rpm|jar|apk|lz4|lzma|cpio|whl)$/i],
    ['documents and text', '#edc948', /\.(pdf|docx?|odt|ods|xlsx?|pptx?|txt|md|rst|html?|xml|json|ya?ml|csv|tsv|ini|conf|cfg|toml|ps|tex|epub|log)$/i],
    ['source code', '#b07aa1', /\.(c|h|cc|cpp|cxx|hpp|hh|py|pyc|js|mjs|ts|rb|go|rs|java|class|sh|pl|pm|php|css|el|elc|lua|cmake)$/i],
    ['libraries and objects', '#4e79a7', /(\.(so|a|o|ko|dll|dylib)|\.so(\.[0-9]+)+)$/i],
    ['disk images and databases', '#9c755f', /\.(iso|img|qcow2|vdi|vmdk|raw|db|sqlite3?|pack|idx|ldb)$/i],
  ];
  const LINK_OR_SPECIAL = ['links and special files', '#d4a6c8'];
  const OTHER_FILES = ['other files', '#86bcb6'];
  const FOLDER_BACKGROUND = '#d5d5dc';

  const data = JSON.parse(document.getElementById('report-data').textContent);
  const map = document.getElementById('map');
  const crumbs = document.getElementById('crumbs');
  const largest = document.getElementById('largest');
  const legend = document.getElementById('legend');
  const tip = document.getElementById('tip');
  const colouring = document.getElementById('colouring');
  const sizes = document.getElementById('sizes');
  sizes.value = data.sizeShown === 'apparent' ? 'apparent' : 'disk';

  // The tree: [name, size, apparent, disk, items, flags, children?] becomes objects with a
  // parent, a path (as the tiles' data-path) and a layout value that is never smaller than its
  // children's (hard links may make children weigh more than their folder counts).
  const byPath = new Map();
  function build(entry, parent) {
    const node = {
      name: entry[0], size: entry[1], apparent: entry[2], disk: entry[3], items: entry[4],
      flags: entry[5], parent: parent, children: null, value: entry[1],
      depth: parent === null ? 0 : parent.depth + 1,
    };
    node.path = parent === null ? node.name
        : (parent.path.endsWith('/') ? parent.path : parent.path + '/') + node.name;
    if (!(node.flags & MERGED)) byPath.set(node.path, node);
    if (entry.length > 6) {
      node.children = entry[6].map(child => build(child, node));
      const sum = node.children.reduce((total, child) => total + child.value, 0);
      if (sum > node.value) node.value = sum;
    }
    return node;
  }
  const root = build(data.root, null);
  let shown = root;

  // Every item carries both sizes, so the map switches between them without a new scan;
  // each box stays at least as large as its children.
  function showSizes(node, which) {
    node.size = which === 'apparent' ? node.apparent : node.disk;
    node.value = node.size;
    if (node.children) {
      const sum = node.children.reduce((total, child) => total + showSizes(child, which), 0);
      if (sum > node.value) node.value = sum;
    }
    return node.value;
  }

  const isFolder = node => (node.flags & FOLDER) !== 0;
  const canOpen = node => isFolder(node) && !(node.flags & MERGED);

  function formatSize(bytes) {
    const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
    let value = bytes, unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
    return unit === 0 ? bytes + ' B' : value.toFixed(value < 10 ? 2 : value < 100 ? 1 : 0) + ' ' + units[unit];
  }
  const formatBytes = bytes => bytes.toLocaleString('en-US') + ' bytes';
  const formatShare = (part, whole) => whole > 0 ? (100 * part / whole).toFixed(part < whole / 1000 ? 3 : 1) + ' %' : '-';

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  // The folder a hash names, or the root.
  function folderOfHash() {
    let path = root.path;
    try {
      if (location.hash.length > 1) path = decodeURIComponent(location.hash.slice(1));
    } catch (error) {
      path = root.path;  // a hash typed by hand that is not percent-encoding
    }
    const node = byPath.get(path);
    return node && canOpen(node) ? node : root;
  }
  const hashOf = node => '#' + encodeURIComponent(node.path).replace(/%2F/g, '/');
  function open(node) {
    if (node === shown) return;
    if (node === root && location.hash === '') { show(); return; }
    location.hash = hashOf(node);  // hashchange shows it, and the back button goes back
  }

  // Colours: each item of the shown folder its own, or one per kind of file.
  function kindOf(node) {
    if (node.flags & (SYMLINK | SPECIAL)) return LINK_OR_SPECIAL;
    for (const kind of KINDS) if (kind[2].test(node.name)) return kind;
    return OTHER_FILES;
  }
  function colourOf(node, topIndex) {
    if (colouring.value === 'kind') {
      if (isFolder(node) || (node.flags & MERGED)) return FOLDER_BACKGROUND;
      return kindOf(node)[1];
    }
    const base = topIndex < PALETTE.length ? PALETTE[topIndex] : OTHERS_COLOUR;
    return isFolder(node) && node !== shown ? lighter(base) : base;
  }
  function lighter(hex) {
    const channel = at => Math.round(parseInt(hex.slice(at, at + 2), 16) * 0.55 + 255 * 0.45);
    return 'rgb(' + channel(1) + ',' + channel(3) + ',' + channel(5) + ')';
  }

  // Room for a label above a folder's items, and a rim around them, where the folder has room.
  const hasRoom = (box, width, height) => box.x1 - box.x0 >= width && box.y1 - box.y0 >= height;
  const rim = box => box.depth > 0 && hasRoom(box, 10, 10) ? 2 : 0;
  const labelRoom = box => box.depth > 0 && hasRoom(box, 40, 36) ? 16 : rim(box);
  function innerBox(box) {
    return {x0: box.x0 + rim(box), y0: box.y0 + labelRoom(box), x1: box.x1 - rim(box), y1: box.y1 - rim(box)};
  }

  function place(el, x, y, width, height) {
    el.style.left = x + 'px';
    el.style.top = y + 'px';
    el.style.width = width + 'px';
    el.style.height = height + 'px';
  }

  function drawMap() {
    map.replaceChildren();
    const width = map.clientWidth, height = map.clientHeight;
    if (!shown.children) {
      const text = !isFolder(shown) ? shown.path + ' is a single item of ' + formatSize(shown.size) + '.'
          : shown.flags & CONTENTS_LEFT_OUT ? 'The items of this folder are too small to be in this report.'
          : shown.flags & (UNREADABLE_FOLDER | OTHER_FILE_SYSTEM | SEEN_BEFORE) ? 'This folder was not entered.'
          : 'This folder is empty.';
      map.append(element('div', 'note', text));
      return;
    }
    // Only the levels drawn are laid out; each box's value is its item's whole size anyway.
    const layout = d3.hierarchy(shown, node => node.depth - shown.depth < MAX_DEPTH ? node.children : null);
    layout.each(box => { box.value = box.data.value; });
    d3.treemap().tile(d3.treemapSquarify).size([width, height]).round(false)
        .paddingTop(labelRoom).paddingLeft(rim).paddingRight(rim).paddingBottom(rim)(layout);

    // Breadth first, so the tiles left out when there are too many are the deepest.
    const queue = (layout.children || []).map((box, index) => ({box, parentEl: map, x: 0, y: 0, top: index}));
    let drawn = 0;
    for (let at = 0; at < queue.length && drawn < MAX_TILES; ++at) {
      const {box, parentEl, x, y, top} = queue[at];
      const tileWidth = box.x1 - box.x0, tileHeight = box.y1 - box.y0;
      if (tileWidth < 1 || tileHeight < 1) continue;  // too small to see
      const node = box.data;
      const tile = element('div', 'tile');
      if (canOpen(node)) tile.classList.add('folder');
      if (node.flags & MERGED) tile.classList.add('merged');
      tile.setAttribute('data-path', node.path);
      tile.setAttribute('data-size', String(node.size));
      if (node.flags & MERGED) tile.setAttribute('data-merged', '');
      tile.tabIndex = 0;
      tile.setAttribute('aria-label', node.name + ', ' + formatSize(node.size));
      tile.style.background = colourOf(node, top);
      place(tile, box.x0 - x, box.y0 - y, tileWidth, tileHeight);
      tile.reportNode = node;
      if (tileWidth >= 30 && tileHeight >= 14) tile.append(element('div', 'label', node.name));
      parentEl.append(tile);
      ++drawn;
      if (box.children && box.depth < MAX_DEPTH) {
        const inner = innerBox(box);
        if (inner.x1 - inner.x0 >= 2 && inner.y1 - inner.y0 >= 2) {
          const holder = element('div', 'inner');
          holder.style.position = 'absolute';
          // Offsets inside the tile are from within its 1px border.
          place(holder, inner.x0 - box.x0 - 1, inner.y0 - box.y0 - 1, inner.x1 - inner.x0, inner.y1 - inner.y0);
          tile.append(holder);
          for (const child of box.children) queue.push({box: child, parentEl: holder, x: inner.x0, y: inner.y0, top});
        }
      }
    }
  }

  function drawCrumbs() {
    crumbs.replaceChildren();
    const chain = [];
    for (let node = shown; node !== null; node = node.parent) chain.unshift(node);
    chain.forEach((node, index) => {
      if (index > 0) crumbs.append(element('span', 'sep', '/'));
      const text = index === 0 ? node.path : node.name;
      if (node === shown) {
        const here = element('span', 'here', text);
        here.setAttribute('aria-current', 'location');
        crumbs.append(here);
      } else {
        const link = element('a', '', text);
        link.href = hashOf(node);
        crumbs.append(link);
      }
    });
  }

  function drawLargest() {
    largest.replaceChildren();
    document.getElementById('largest-title').textContent = 'Largest items of ' + shown.name;
    const items = (shown.children || []).slice().sort((a, b) => b.size - a.size).slice(0, 25);
    for (const node of items) {
      const row = element('li');
      let name;
      if (canOpen(node) && (node.children || node.flags & CONTENTS_LEFT_OUT)) {
        name = element('a', 'name', node.name);
        name.href = hashOf(node);
      } else {
        name = element('span', 'name', node.name);
      }
      name.title = node.path;
      row.append(name, element('span', 'size', formatSize(node.size)));
      largest.append(row);
    }
    if (items.length === 0) largest.append(element('li', '', 'nothing'));
  }

  function drawLegend() {
    legend.replaceChildren();
    const entries = [];
    if (colouring.value === 'kind') {
      const present = new Set();
      const visit = node => {
        if (node.children) node.children.forEach(visit);
        else if (!isFolder(node) && !(node.flags & MERGED)) present.add(kindOf(node));
      };
      visit(shown);
      for (const kind of [...KINDS, LINK_OR_SPECIAL, OTHER_FILES]) if (present.has(kind)) entries.push([kind[0], kind[1]]);
      entries.push(['folders and merged items', FOLDER_BACKGROUND]);
    } else {
      const children = shown.children || [];
      children.slice(0, PALETTE.length).forEach((node, index) => entries.push([node.name, PALETTE[index]]));
      if (children.length > PALETTE.length) entries.push(['the other items', OTHERS_COLOUR]);
    }
    for (const [name, colour] of entries) {
      const swatch = element('span', 'swatch');
      swatch.style.background = colour;
      const row = element('li');
      row.append(swatch, element('span', 'name', name));
      legend.append(row);
    }
  }

  function drawFacts() {
    const facts = document.getElementById('facts');
    facts.replaceChildren();
    const rows = [
      ['Root', root.path],
      ['Host', data.host || 'unknown'],
      ['Scanned', data.time],
      ['Sizes shown', sizes.value === 'apparent' ? 'apparent sizes' : 'disk usage'],
      ['Disk usage', formatSize(root.disk) + ' (' + formatBytes(root.disk) + ')'],
      ['Apparent size', formatSize(root.apparent) + ' (' + formatBytes(root.apparent) + ')'],
      ['Items', root.items.toLocaleString('en-US')],
      ['Unreadable', data.unreadable.toLocaleString('en-US')],
      ['Merged', 'items under ' + (100 * data.minShare) + ' % of their folder, and past ' +
                 data.maxPerFolder + ' per folder'],
    ];
    for (const [term, value] of rows) facts.append(element('dt', '', term), element('dd', '', value));
    document.title = 'Disk usage of ' + root.path + (data.host ? ' on ' + data.host : '');
  }

  function tipRows(node) {
    const parentSize = node.parent ? node.parent.size : node.size;
    const rows = [
      ['Disk usage', formatSize(node.disk) + ' (' + formatBytes(node.disk) + ')'],
      ['Apparent size', formatSize(node.apparent) + ' (' + formatBytes(node.apparent) + ')'],
      ['Share of folder', formatShare(node.size, parentSize)],
      ['Share of whole', formatShare(node.size, root.size)],
      ['Items below', node.items.toLocaleString('en-US')],
    ];
    const flags = FLAG_NAMES.filter(([bit]) => node.flags & bit).map(([, name]) => name);
    if (node.flags & MERGED) flags.push('merged: too small to show one by one');
    rows.push(['Flags', flags.length ? flags.join(', ') : 'none']);
    return rows;
  }
  function showTip(tile, x, y) {
    const node = tile.reportNode;
    tip.replaceChildren(element('div', 'path', node.path));
    const table = element('table');
    for (const [term, value] of tipRows(node)) {
      const row = element('tr');
      row.append(element('th', '', term), element('td', '', value));
      table.append(row);
    }
    tip.append(table);
    tip.hidden = false;
    const room = tip.getBoundingClientRect();
    const left = Math.min(x + 14, window.innerWidth - room.width - 4);
    const top = y + 16 + room.height > window.innerHeight ? y - room.height - 8 : y + 16;
    tip.style.left = Math.max(4, left) + 'px';
    tip.style.top = Math.max(4, top) + 'px';
  }
  const hideTip = () => { tip.hidden = true; };

  // Clicking an item opens its folder; an item that is not one opens the folder it is in.
  function target(tile) {
    let node = tile.reportNode;
    if (!canOpen(node)) node = node.parent;
    return node;
  }
  map.addEventListener('click', event => {
    const tile = event.target.closest('.tile');
    if (tile) open(target(tile));
  });
  map.addEventListener('keydown', event => {
    const tile = event.target.closest('.tile');
    if (tile && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      open(target(tile));
    }
  });
  document.addEventListener('keydown', event => {
    if (event.key === 'Escape' && shown.parent) open(shown.parent);
  });
  map.addEventListener('mousemove', event => {
    const tile = event.target.closest('.tile');
    if (tile) showTip(tile, event.clientX, event.clientY); else hideTip();
  });
  map.addEventListener('mouseleave', hideTip);
  map.addEventListener('focusin', event => {
    const tile = event.target.closest('.tile');
    if (!tile) return;
    const box = tile.getBoundingClientRect();
    showTip(tile, box.left, box.top + Math.min(box.height, 24));
  });
  map.addEventListener('focusout', hideTip);
  colouring.addEventListener('change', () => { drawMap(); drawLegend(); });
  sizes.addEventListener('change', () => {
    showSizes(root, sizes.value);
    drawFacts();
    show();
  });

  function show() {
    shown = folderOfHash();
    hideTip();
    drawMap();
    drawCrumbs();
    drawLargest();
    drawLegend();
  }
  window.addEventListener('hashchange', show);
  let pending = false;
  window.addEventListener('resize', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; drawMap(); });
  });
  drawFacts();
  show();
})();

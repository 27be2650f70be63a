// The site map's script: decodes the data blocks the writer embedded and
// draws the overview and, row by row as they come into view, the detail view.
(function () {
  'use strict';

  const COLS = 50;            // letters per detail row
  const BOX_H = 14;           // one stacking level, as --box-h in the style
  const ROW_PAD = 4;
  const RULER_H = 18;
  const SEQ_H = 18;
  const ROW_GAP = 12;
  const MAX_SPACER_PX = 15e6; // browsers stop laying out far below this
  const OV_RULER_H = 22;

  // Okabe-Ito colours (fill, text), told apart under the common colour-vision deficiencies.
  const PALETTE = [
    ['#e69f00', '#000'], ['#56b4e9', '#000'], ['#009e73', '#fff'], ['#f0e442', '#000'],
    ['#0072b2', '#fff'], ['#d55e00', '#fff'], ['#cc79a7', '#000'], ['#999999', '#000'],
  ];

  // A site's flag digit, as the writer packs it.
  const MINUS = 1;
  const MATCHED_REVERSED = 2;
  const PATTERN_REVERSED = 4;
  const ODD = 8;
  const MISMATCH_SHIFT = 4;

  const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const VALUE = new Int8Array(128).fill(0);
  for (let i = 0; i < 64; i++) VALUE[DIGITS.charCodeAt(i)] = i;

  const COMPLEMENT = { A: 'T', T: 'A', C: 'G', G: 'C', a: 't', t: 'a', c: 'g', g: 'c', N: 'N', n: 'n', '.': '.' };
  // Nucleotides each pattern letter stands for when degenerate letters are on.
  const IUPAC = {
    A: 'A', C: 'C', G: 'G', T: 'T', R: 'AG', Y: 'CT', S: 'CG', W: 'AT', K: 'GT', M: 'AC',
    B: 'CGT', D: 'AGT', H: 'ACT', V: 'ACG', N: 'ACGT',
  };

  const $ = (id) => document.getElementById(id);
  const table = JSON.parse($('zm-motifs').textContent);
  const motifs = table.motifs.map(([name, pattern], i) => ({
    name, pattern, fill: PALETTE[i % PALETTE.length][0], text: PALETTE[i % PALETTE.length][1],
  }));
  const recordEls = Array.from(document.querySelectorAll('script.zm-record'));

  const detail = $('zm-detail');
  const spacer = $('zm-spacer');
  const rowsEl = $('zm-rows');
  const tip = $('zm-tip');
  const overview = $('zm-overview');
  const statusEl = $('zm-status');

  const state = {
    record: null,
    motifOn: new Uint8Array(motifs.length).fill(1),
    mismatchOff: new Set(),
    strand: 'both',
    pointed: -1,
    found: 0,
    cw: 10,
  };
  let layout = null;
  let drawn = { first: -1, last: -1, key: '' };
  let overviewBase = null;
  let overviewBins = null;

  function escapeHtml(text) {
    return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  }

  function reverseComplement(text) {
    let out = '';
    for (let i = text.length - 1; i >= 0; i--) out += COMPLEMENT[text[i]] || text[i];
    return out;
  }

  // The id, length and site count from the head of a data block, without reading its letters.
  function recordHead(el) {
    const text = el.textContent;
    const cut = text.indexOf(',"letters":');
    return JSON.parse(text.slice(0, cut) + '}');
  }

  function decodeRecord(k) {
    const raw = JSON.parse(recordEls[k].textContent);
    const n = raw.count;
    const start = new Float64Array(n);
    const end = new Float64Array(n);
    const motif = new Uint32Array(n);
    const flags = new Uint8Array(n);
    const mismatches = new Int32Array(n);
    const odd = new Map();
    const s = raw.starts;
    let p = raw.first;
    let j = 0;
    for (let i = 0; i < n; i++) {
      let v = 0;
      let scale = 1;
      let d;
      do {
        d = VALUE[s.charCodeAt(j++)];
        v += (d & 31) * scale;
        scale *= 32;
      } while (d >= 32);
      p += v % 2 ? -(v + 1) / 2 : v / 2;
      start[i] = p;
    }
    const w = raw.width;
    const ms = raw.motifs;
    const fs = raw.flags;
    for (let i = 0; i < n; i++) {
      let v = 0;
      for (let q = 0; q < w; q++) v = v * 64 + VALUE[ms.charCodeAt(i * w + q)];
      motif[i] = v;
      const f = VALUE[fs.charCodeAt(i)];
      flags[i] = f;
      mismatches[i] = f >> MISMATCH_SHIFT;
      end[i] = start[i] + motifs[v].pattern.length - 1;
    }
    for (const [i, e, matched, mm, pattern] of raw.odd) {
      end[i] = e;
      mismatches[i] = mm;
      odd.set(i, { matched, pattern });
    }
    // Sites given out of order are drawn in order of start, ties as given.
    let sorted = true;
    for (let i = 1; i < n && sorted; i++) sorted = start[i - 1] <= start[i];
    if (!sorted) {
      const order = Array.from({ length: n }, (_, i) => i).sort((a, b) => start[a] - start[b] || a - b);
      for (const column of [start, end, motif, flags, mismatches]) {
        const copy = column.slice();
        order.forEach((from, to) => { column[to] = copy[from]; });
      }
      const moved = new Map();
      order.forEach((from, to) => { if (odd.has(from)) moved.set(to, odd.get(from)); });
      odd.clear();
      moved.forEach((v, k) => odd.set(k, v));
    }
    let maxSpan = 1;
    for (let i = 0; i < n; i++) maxSpan = Math.max(maxSpan, end[i] - start[i] + 1);
    const length = raw.length;
    return {
      id: raw.id, length, letters: raw.letters, n, start, end, motif, flags, mismatches, odd, maxSpan,
      rows: Math.max(1, Math.ceil(length / COLS)),
    };
  }

  function rowOf(R, p) {
    const q = Math.min(Math.max(p, 1), Math.max(R.length, 1));
    return Math.floor((q - 1) / COLS);
  }

  function siteStrand(R, i) { return R.flags[i] & MINUS ? '-' : '+'; }

  function sitePattern(R, i) {
    if (R.flags[i] & ODD) return R.odd.get(i).pattern;
    const pattern = motifs[R.motif[i]].pattern;
    return R.flags[i] & PATTERN_REVERSED ? reverseComplement(pattern) : pattern;
  }

  function lettersUnder(R, s, e) {
    let out = '';
    for (let p = s; p <= e; p++) out += p >= 1 && p <= R.length ? R.letters[p - 1] : '.';
    return out;
  }

  function siteMatched(R, i) {
    if (R.flags[i] & ODD) return R.odd.get(i).matched;
    const under = lettersUnder(R, R.start[i], R.end[i]);
    return R.flags[i] & MATCHED_REVERSED ? reverseComplement(under) : under;
  }

  // As the tab-separated output writes it, control characters as blanks.
  function tsvLine(R, i) {
    const field = (text) => text.replace(/[\u0000-\u001f]/g, ' ');
    return [field(R.id), R.start[i], R.end[i], siteStrand(R, i), field(motifs[R.motif[i]].name),
      sitePattern(R, i), field(siteMatched(R, i)), R.mismatches[i]].join('\t');
  }

  // Positions in the record where the site's pattern, laid on the strand
  // the site was found on, does not match the letter.
  function mismatchedPositions(R, i) {
    let pattern = motifs[R.motif[i]].pattern.toUpperCase();
    if (R.flags[i] & MINUS) pattern = reverseComplement(pattern);
    const out = [];
    for (let k = 0; k < pattern.length; k++) {
      const p = R.start[i] + k;
      if (p < 1 || p > R.length) continue;
      const letter = R.letters[p - 1].toUpperCase();
      const want = pattern[k];
      let ok;
      if (want === 'N') ok = true;
      else if (table.iupac) ok = 'ACGT'.includes(letter) && (IUPAC[want] || '').includes(letter);
      else ok = 'ACGT'.includes(letter) && letter === want;
      if (!ok) out.push(p);
    }
    return out;
  }

  // Stacks the shown sites: each takes the lowest level free over its letters
  // (level 0 just above the ruler), sites taken in order of start, so sites at
  // one position stand one above the other as in the text display.
  function computeLayout(R) {
    const n = R.n;
    const level = new Int32Array(n).fill(-1);
    const shown = new Int32Array(n);
    let shownCount = 0;
    const rowLevels = new Int32Array(R.rows);
    const counts = new Uint32Array(motifs.length);
    let maxMismatches = 0;
    for (let i = 0; i < n; i++) maxMismatches = Math.max(maxMismatches, R.mismatches[i]);
    const mismatchOff = new Uint8Array(maxMismatches + 1);
    for (const v of state.mismatchOff) if (v <= maxMismatches) mismatchOff[v] = 1;
    const strandOff = state.strand === '+' ? MINUS : state.strand === '-' ? 0 : -1;
    // Levels in use are bits of a bitset; a site gives its level back once
    // the starts have passed its end. Ends wait in buckets by end position on
    // a ring longer than any site (a longer one keeps its level), each bucket
    // a list linked through next; cur is the bucket of position passed.
    const ring = Math.min(R.maxSpan + 1, 1 << 20);
    const head = new Int32Array(ring).fill(-1);
    const next = new Int32Array(n);
    let words = new Int32Array(4);
    let pending = 0;
    let passed = n ? R.start[0] : 0;
    let cur = 0;
    const lastRow = R.rows - 1;
    const top = Math.max(R.length, 1);
    for (let i = 0; i < n; i++) {
      if (mismatchOff[R.mismatches[i]]) continue;
      if (strandOff >= 0 && (R.flags[i] & MINUS) === strandOff) continue;
      const m = R.motif[i];
      counts[m]++;
      if (!state.motifOn[m]) continue;
      const s = R.start[i];
      if (s > passed) {
        const gap = s - passed;
        if (pending && gap < ring) {
          for (let k = 0; k < gap; k++) {
            for (let j = head[cur]; j >= 0; j = next[j]) { words[level[j] >> 5] &= ~(1 << (level[j] & 31)); pending--; }
            head[cur] = -1;
            if (++cur === ring) cur = 0;
          }
        } else {
          if (pending) words.fill(0);
          pending = 0;
          head.fill(-1);
          cur = (cur + gap) % ring;
        }
        passed = s;
      }
      let l = -1;
      for (let w = 0; w < words.length; w++) {
        const word = words[w];
        if (word !== -1) {
          const inv = ~word;
          l = w * 32 + 31 - Math.clz32(inv & -inv);
          break;
        }
      }
      if (l < 0) {
        l = words.length * 32;
        const grown = new Int32Array(words.length * 2);
        grown.set(words);
        words = grown;
      }
      words[l >> 5] |= 1 << (l & 31);
      level[i] = l;
      const e = R.end[i];
      if (e - s < ring) {
        const b = cur + (e - s) < ring ? cur + (e - s) : cur + (e - s) - ring;
        next[i] = head[b];
        head[b] = i;
        pending++;
      }
      shown[shownCount++] = i;
      const r0 = s <= 1 ? 0 : Math.floor((Math.min(s, top) - 1) / COLS);
      const r1 = e >= top ? lastRow : e <= 1 ? 0 : Math.floor((e - 1) / COLS);
      for (let r = r0; r <= r1; r++) if (rowLevels[r] <= l) rowLevels[r] = l + 1;
    }
    const rowTop = new Float64Array(R.rows + 1);
    for (let r = 0; r < R.rows; r++) {
      rowTop[r + 1] = rowTop[r] + ROW_PAD + rowLevels[r] * BOX_H + RULER_H + SEQ_H + ROW_GAP;
    }
    const total = rowTop[R.rows];
    const height = Math.min(total, MAX_SPACER_PX);
    return {
      level, shown: shown.subarray(0, shownCount), rowLevels, rowTop, counts,
      scale: total / Math.max(height, 1), height,
    };
  }

  function rulerText(R, r) {
    const rowStart = r * COLS + 1;
    const cols = Math.max(0, Math.min(COLS, R.length - rowStart + 1));
    const cells = new Array(cols).fill('-');
    for (let c = 10; c < cols; c += 10) cells[c - 1] = '+';
    const first = String(rowStart);
    for (let k = 0; k < first.length && k < cols; k++) cells[k] = first[k];
    const last = String(rowStart + COLS - 1);
    if (cols === COLS && first.length + last.length < COLS) {
      for (let k = 0; k < last.length; k++) cells[COLS - last.length + k] = last[k];
    }
    return cells.join('');
  }

  // The first site index whose start is at least p.
  function lowerBound(R, p) {
    let lo = 0;
    let hi = R.n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (R.start[mid] < p) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function rowHtml(R, r, top) {
    const L = layout;
    const rowStart = r * COLS + 1;
    const rowEnd = rowStart + COLS - 1;
    const levels = L.rowLevels[r];
    const cw = state.cw;
    let boxes = '';
    const from = r === 0 ? 0 : lowerBound(R, rowStart - R.maxSpan);
    for (let i = from; i < R.n && (R.start[i] <= rowEnd || r === R.rows - 1); i++) {
      const l = L.level[i];
      if (l < 0 || rowOf(R, R.start[i]) > r || rowOf(R, R.end[i]) < r) continue;
      // A site that lies past the end of the record stands in the last column.
      const c0 = Math.min(Math.max(R.start[i], rowStart), rowEnd) - rowStart;
      const c1 = Math.max(Math.min(R.end[i], rowEnd) - rowStart, c0);
      const m = motifs[R.motif[i]];
      let cls = 'zm-box';
      if (R.start[i] < rowStart) cls += ' zm-from-left';
      if (R.end[i] > rowEnd) cls += ' zm-to-right';
      boxes += `<div class="${cls}" data-i="${i}" data-m="${R.motif[i]}" style="left:${c0 * cw}px;` +
        `top:${ROW_PAD + (levels - 1 - l) * BOX_H}px;width:${(c1 - c0 + 1) * cw}px;` +
        `background:${m.fill};color:${m.text}">${escapeHtml(m.name)}</div>`;
    }
    let seq = '';
    const stop = Math.min(rowEnd, R.length);
    for (let p = rowStart; p <= stop; p++) {
      seq += (p === state.found ? '<span class="zm-found">' : '<span>') + escapeHtml(R.letters[p - 1]) + '</span>';
    }
    const rulerTop = ROW_PAD + levels * BOX_H;
    const height = L.rowTop[r + 1] - L.rowTop[r];
    return `<div class="zm-row" data-r="${r}" style="top:${top}px;height:${height}px">` +
      `<div class="zm-boxes" style="position:absolute;left:.5rem;top:0">${boxes}</div>` +
      `<div class="zm-ruler" style="top:${rulerTop}px">${rulerText(R, r)}</div>` +
      `<div class="zm-seq" style="top:${rulerTop + RULER_H}px">${seq}</div></div>`;
  }

  function virtualTop() { return detail.scrollTop * layout.scale; }

  // The rows that overlap the detail view.
  function rowsInView() {
    const R = state.record;
    const top = virtualTop();
    const bottom = top + detail.clientHeight;
    const tops = layout.rowTop;
    let lo = 0;
    let hi = R.rows - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (tops[mid] <= top) lo = mid; else hi = mid - 1;
    }
    let last = lo;
    while (last + 1 < R.rows && tops[last + 1] < bottom) last++;
    return [lo, last];
  }

  function render(force) {
    const R = state.record;
    if (!R) return;
    const [first, last] = rowsInView();
    const key = layout.scale > 1 ? String(detail.scrollTop) : '';
    if (!force && first === drawn.first && last === drawn.last && key === drawn.key) return;
    drawn = { first, last, key };
    const vTop = virtualTop();
    let html = '';
    for (let r = first; r <= last; r++) {
      const top = layout.scale > 1 ? detail.scrollTop + layout.rowTop[r] - vTop : layout.rowTop[r];
      html += rowHtml(R, r, top);
    }
    rowsEl.innerHTML = html;
    markPointed();
    const firstPos = first * COLS + 1;
    const lastPos = Math.min((last + 1) * COLS, Math.max(R.length, 1));
    rowsEl.dataset.first = String(firstPos);
    rowsEl.dataset.last = String(lastPos);
    const sites = new Set();
    for (const el of rowsEl.querySelectorAll('.zm-box')) sites.add(el.dataset.i);
    rowsEl.dataset.sites = String(sites.size);
    statusEl.classList.remove('zm-error');
    statusEl.textContent = `${R.id}: ${R.length.toLocaleString('en')} letters, ` +
      `${layout.shown.length.toLocaleString('en')} of ${R.n.toLocaleString('en')} sites shown; ` +
      `in view: positions ${firstPos.toLocaleString('en')} to ${lastPos.toLocaleString('en')}, ` +
      `${sites.size.toLocaleString('en')} sites`;
    drawWindow();
  }

  function scrollToVirtual(v) {
    detail.scrollTop = Math.max(0, v) / layout.scale;
    render(false);
  }

  function scrollToPosition(p) {
    const r = rowOf(state.record, p);
    scrollToVirtual(layout.rowTop[r]);
  }

  // ---- overview ---------------------------------------------------------

  function trackHeight() { return Math.max(1, Math.min(10, Math.floor(300 / Math.max(motifs.length, 1)))); }

  function rgbOf(hex) {
    const v = parseInt(hex.slice(1), 16);
    return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
  }

  function drawOverview() {
    const R = state.record;
    const W = Math.floor(Math.max(100, overview.clientWidth || overview.parentNode.clientWidth || 600));
    const th = trackHeight();
    const H = OV_RULER_H + motifs.length * th + 2;
    const dpr = window.devicePixelRatio || 1;
    overview.width = Math.round(W * dpr);
    overview.height = Math.round(H * dpr);
    overview.style.height = H + 'px';
    const len = Math.max(R.length, 1);
    // Sites per motif and pixel column; where one column holds several, its
    // shade says how many relative to the busiest column of that track. The
    // counts do not depend on the motif switches, so a switch reuses them.
    const perColumn = W / len;
    const key = [state.recordIndex, W, state.strand, ...[...state.mismatchOff].sort()].join(' ');
    if (!overviewBins || overviewBins.key !== key) {
      const bins = new Uint32Array(motifs.length * W);
      for (let i = 0; i < R.n; i++) {
        if (state.mismatchOff.has(R.mismatches[i])) continue;
        if (state.strand !== 'both' && state.strand !== siteStrand(R, i)) continue;
        const a = Math.floor((Math.min(Math.max(R.start[i], 1), len) - 1) * perColumn);
        const b = Math.min(W - 1, Math.floor((Math.min(Math.max(R.end[i], 1), len) - 1) * perColumn));
        const row = R.motif[i] * W;
        for (let x = a; x <= b; x++) bins[row + x]++;
      }
      overviewBins = { key, bins };
    }
    const bins = overviewBins.bins;
    // The tracks as pixels, blended over white, in one pass.
    const image = new ImageData(W, H);
    const px = image.data;
    px.fill(255);
    for (let m = 0; m < motifs.length; m++) {
      const [cr, cg, cb] = rgbOf(motifs[m].fill);
      const back = m % 2 ? 243 : 255;
      let max = 0;
      if (state.motifOn[m]) for (let x = 0; x < W; x++) max = Math.max(max, bins[m * W + x]);
      for (let y = OV_RULER_H + m * th; y < OV_RULER_H + (m + 1) * th; y++) {
        for (let x = 0; x < W; x++) {
          const c = max ? bins[m * W + x] : 0;
          const alpha = c ? 0.3 + 0.7 * c / max : 0;
          const o = (y * W + x) * 4;
          px[o] = back + (cr - back) * alpha;
          px[o + 1] = back + (cg - back) * alpha;
          px[o + 2] = back + (cb - back) * alpha;
        }
      }
    }
    const base = document.createElement('canvas');
    base.width = W;
    base.height = H;
    const g = base.getContext('2d');
    g.putImageData(image, 0, 0);
    // Ruler: about eight labelled ticks at round numbers.
    g.fillStyle = '#1a1a1a';
    g.font = '11px system-ui, sans-serif';
    g.fillRect(0, OV_RULER_H - 3, W, 1);
    const raw = len / 8;
    const pow = Math.pow(10, Math.floor(Math.log10(Math.max(raw, 1))));
    const step = [1, 2, 5, 10].map((k) => k * pow).find((v) => v >= raw) || pow * 10;
    for (let t = 0; t <= len; t += step) {
      const x = Math.floor(Math.max(t - 1, 0) * perColumn);
      g.fillRect(x, OV_RULER_H - 8, 1, 6);
      const label = (t || 1).toLocaleString('en');
      const tw = g.measureText(label).width;
      g.fillText(label, Math.min(Math.max(x - tw / 2, 0), W - tw), 11);
    }
    overviewBase = { canvas: base, H, W, len };
    drawWindow();
  }

  function drawWindow() {
    if (!overviewBase || !state.record) return;
    const { canvas, H, W, len } = overviewBase;
    const g = overview.getContext('2d');
    const dpr = window.devicePixelRatio || 1;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.imageSmoothingEnabled = false;
    g.drawImage(canvas, 0, 0, overview.width, overview.height);
    g.scale(dpr, dpr);
    const a = Number(rowsEl.dataset.first || 1);
    const b = Number(rowsEl.dataset.last || 1);
    const x0 = Math.floor((a - 1) * W / len);
    const x1 = Math.max(x0 + 2, Math.ceil(b * W / len));
    g.fillStyle = 'rgba(0, 114, 178, 0.15)';
    g.fillRect(x0, 0, x1 - x0, H);
    g.strokeStyle = '#0072b2';
    g.lineWidth = 2;
    g.strokeRect(x0 + 1, 1, x1 - x0 - 2, H - 2);
  }

  function overviewPosition(event) {
    const rect = overview.getBoundingClientRect();
    const x = Math.min(Math.max(event.clientX - rect.left, 0), rect.width - 1);
    return 1 + Math.floor(x / rect.width * Math.max(state.record.length, 1));
  }

  overview.addEventListener('pointerdown', (event) => {
    overview.setPointerCapture(event.pointerId);
    scrollToPosition(overviewPosition(event));
  });
  overview.addEventListener('pointermove', (event) => {
    if (event.buttons & 1) scrollToPosition(overviewPosition(event));
  });
  overview.addEventListener('keydown', (event) => {
    const R = state.record;
    const step = Math.max(COLS, Math.floor(R.length / 20));
    const here = Number(rowsEl.dataset.first || 1);
    const to = { ArrowRight: here + step, ArrowLeft: here - step, Home: 1, End: R.length }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    scrollToPosition(Math.min(Math.max(to, 1), Math.max(R.length, 1)));
  });

  // ---- pointing at a site -----------------------------------------------

  function showTip(i, x, y) {
    const R = state.record;
    const m = motifs[R.motif[i]];
    const rows = [
      ['pattern', sitePattern(R, i)], ['position', `${R.start[i]} to ${R.end[i]}`],
      ['strand', siteStrand(R, i)], ['mismatches', String(R.mismatches[i])], ['matched', siteMatched(R, i)],
    ];
    tip.innerHTML = `<strong>${escapeHtml(m.name)}</strong><dl>` +
      rows.map(([k, v]) => `<dt>${k}</dt><dd>${escapeHtml(v)}</dd>`).join('') +
      `</dl><code class="zm-tsv">${escapeHtml(tsvLine(R, i))}</code>`;
    tip.hidden = false;
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    tip.style.left = Math.max(4, Math.min(x + 14, window.innerWidth - w - 4)) + 'px';
    // Above the pointer, so that the site's letters below it stay in sight.
    tip.style.top = (y - h - 14 >= 4 ? y - h - 14 : Math.min(y + 18, window.innerHeight - h - 4)) + 'px';
  }

  // Outlines the pointed-at site's boxes and marks its mismatched letters in the drawn rows.
  function markPointed() {
    for (const el of rowsEl.querySelectorAll('.zm-pointed, .zm-mis')) el.classList.remove('zm-pointed', 'zm-mis');
    const i = state.pointed;
    if (i < 0) return;
    for (const el of rowsEl.querySelectorAll(`.zm-box[data-i="${i}"]`)) el.classList.add('zm-pointed');
    for (const p of mismatchedPositions(state.record, i)) {
      const row = rowsEl.querySelector(`.zm-row[data-r="${Math.floor((p - 1) / COLS)}"] .zm-seq`);
      if (row) row.children[(p - 1) % COLS].classList.add('zm-mis');
    }
  }

  function point(i, x, y) {
    if (state.pointed !== i) {
      state.pointed = i;
      markPointed();
    }
    if (i >= 0) showTip(i, x, y); else tip.hidden = true;
  }

  rowsEl.addEventListener('mouseover', (event) => {
    const box = event.target.closest('.zm-box');
    if (box) point(Number(box.dataset.i), event.clientX, event.clientY);
  });
  rowsEl.addEventListener('mouseout', (event) => {
    const box = event.target.closest('.zm-box');
    if (box && !(event.relatedTarget && box.contains(event.relatedTarget))) point(-1, 0, 0);
  });

  function pointFromKeys(direction) {
    const shown = layout.shown;
    if (!shown.length) return;
    const R = state.record;
    let k;
    if (state.pointed < 0) {
      const from = Number(rowsEl.dataset.first || 1);
      k = 0;
      while (k < shown.length && R.end[shown[k]] < from) k++;
      if (direction < 0) k = Math.max(0, k - 1);
      k = Math.min(k, shown.length - 1);
    } else {
      let lo = 0;
      let hi = shown.length - 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (shown[mid] < state.pointed) lo = mid + 1; else hi = mid;
      }
      k = Math.min(Math.max(lo + direction, 0), shown.length - 1);
    }
    const i = shown[k];
    const [first, last] = rowsInView();
    const r = rowOf(R, R.start[i]);
    if (r < first || r > last) scrollToVirtual(layout.rowTop[r]);
    const box = rowsEl.querySelector(`.zm-box[data-i="${i}"]`);
    const rect = box ? box.getBoundingClientRect() : { left: 0, top: 0 };
    point(i, rect.left, rect.top);
  }

  detail.addEventListener('keydown', (event) => {
    const [first] = rowsInView();
    const R = state.record;
    const page = detail.clientHeight * layout.scale * 0.9;
    switch (event.key) {
      case 'ArrowDown': scrollToVirtual(layout.rowTop[Math.min(first + 1, R.rows - 1)]); break;
      case 'ArrowUp':
        scrollToVirtual(layout.rowTop[virtualTop() > layout.rowTop[first] ? first : Math.max(first - 1, 0)]);
        break;
      case 'PageDown': scrollToVirtual(virtualTop() + page); break;
      case 'PageUp': scrollToVirtual(virtualTop() - page); break;
      case 'Home': scrollToVirtual(0); break;
      case 'End': scrollToVirtual(layout.rowTop[R.rows]); break;
      case 'n': case ']': pointFromKeys(1); break;
      case 'p': case '[': pointFromKeys(-1); break;
      case 'Escape': point(-1, 0, 0); break;
      default: return;
    }
    event.preventDefault();
  });

  let scrollQueued = false;
  detail.addEventListener('scroll', () => {
    if (scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      render(false);
      // The tip follows the pointed-at site while it stays in view.
      const box = state.pointed >= 0 && rowsEl.querySelector(`.zm-box[data-i="${state.pointed}"]`);
      if (box) {
        const rect = box.getBoundingClientRect();
        showTip(state.pointed, rect.left, rect.top);
      } else {
        point(-1, 0, 0);
      }
    });
  });

  // ---- controls ---------------------------------------------------------

  function fillLegend() {
    const ul = $('zm-legend');
    ul.innerHTML = motifs.map((m, k) =>
      `<li><label><input type="checkbox" data-m="${k}"${state.motifOn[k] ? ' checked' : ''}>` +
      `<span class="zm-swatch" style="background:${m.fill}"></span><span class="zm-name">${escapeHtml(m.name)}</span>` +
      `<span class="zm-count" data-m="${k}"></span></label><div class="zm-pattern">${escapeHtml(m.pattern)}</div></li>`,
    ).join('');
  }

  function updateCounts() {
    for (const el of document.querySelectorAll('.zm-count')) {
      el.textContent = layout.counts[Number(el.dataset.m)].toLocaleString('en');
    }
  }

  function fillMismatchFilter() {
    const R = state.record;
    let max = 2;
    for (let i = 0; i < R.n; i++) max = Math.max(max, R.mismatches[i]);
    const box = $('zm-mismatches');
    let html = '<legend>Mismatches</legend>';
    for (let v = 0; v <= max; v++) {
      html += `<label><input type="checkbox" data-mm="${v}"${state.mismatchOff.has(v) ? '' : ' checked'}> ${v}</label>`;
    }
    box.innerHTML = html;
  }

  function relayout() {
    // Keep the first position in view where it was.
    const firstPos = Number(rowsEl.dataset.first || 1);
    layout = computeLayout(state.record);
    if (state.pointed < 0) tip.hidden = true;
    spacer.style.height = layout.height + 'px';
    updateCounts();
    drawOverview();
    scrollToPosition(firstPos);
    render(true);
  }

  function chooseRecord(k) {
    state.record = decodeRecord(k);
    state.recordIndex = k;
    state.pointed = -1;
    state.found = 0;
    tip.hidden = true;
    layout = null;
    rowsEl.dataset.first = '1';
    fillMismatchFilter();
    relayout();
  }

  $('zm-legend').addEventListener('change', (event) => {
    const m = Number(event.target.dataset.m);
    state.motifOn[m] = event.target.checked ? 1 : 0;
    state.pointed = -1;
    relayout();
  });
  $('zm-all').addEventListener('click', () => { state.motifOn.fill(1); fillLegend(); relayout(); });
  $('zm-none').addEventListener('click', () => { state.motifOn.fill(0); fillLegend(); relayout(); });
  $('zm-mismatches').addEventListener('change', (event) => {
    const v = Number(event.target.dataset.mm);
    if (event.target.checked) state.mismatchOff.delete(v); else state.mismatchOff.add(v);
    state.pointed = -1;
    relayout();
  });
  $('zm-strand').addEventListener('change', (event) => {
    state.strand = event.target.value;
    state.pointed = -1;
    relayout();
  });
  $('zm-record').addEventListener('change', (event) => chooseRecord(Number(event.target.value)));
  $('zm-controls').addEventListener('submit', (event) => {
    event.preventDefault();
    const R = state.record;
    const text = $('zm-search').value.replace(/[\s,_]/g, '');
    const p = /^\d+$/.test(text) ? Number(text) : NaN;
    if (!(p >= 1 && p <= R.length)) {
      statusEl.textContent = `"${$('zm-search').value}" is not a position of ${R.id} (1 to ${R.length.toLocaleString('en')})`;
      statusEl.classList.add('zm-error');
      return;
    }
    state.found = p;
    scrollToPosition(p);
    render(true);
  });

  window.addEventListener('resize', () => { drawOverview(); render(true); });
  window.addEventListener('beforeprint', () => {
    // Print a run of rows from the one at the top, not only those in view.
    const [first] = rowsInView();
    const last = Math.min(state.record.rows - 1, first + 200);
    let html = '';
    for (let r = first; r <= last; r++) html += rowHtml(state.record, r, 0);
    rowsEl.innerHTML = html;
    drawn = { first: -1, last: -1, key: '' };
  });
  window.addEventListener('afterprint', () => render(true));

  function measureCell() {
    const probe = document.createElement('div');
    probe.className = 'zm-ruler';
    probe.style.visibility = 'hidden';
    probe.textContent = 'M'.repeat(COLS);
    detail.appendChild(probe);
    const w = probe.getBoundingClientRect().width / COLS;
    probe.remove();
    state.cw = w > 0 ? w : 10;
    document.documentElement.style.setProperty('--cw', state.cw + 'px');
  }

  function start() {
    measureCell();
    fillLegend();
    const select = $('zm-record');
    select.innerHTML = recordEls.map((el, k) => {
      const h = recordHead(el);
      return `<option value="${k}">${escapeHtml(h.id)} (${h.length.toLocaleString('en')} letters, ` +
        `${h.count.toLocaleString('en')} sites)</option>`;
    }).join('');
    select.disabled = recordEls.length < 2;
    if (!recordEls.length) {
      statusEl.textContent = 'No record was scanned.';
      return;
    }
    chooseRecord(0);
    document.documentElement.dataset.ready = 'true';
    performance.mark('zelmor-ready');
  }

  start();
}());

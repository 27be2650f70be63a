#!/usr/bin/env python3
"""The site map page in a real browser, compared with the tab-separated sites.

Usage: site_map_browser_test.py PAGE_FROM_TSV [--zelmor ZELMOR --examples DIR]
       [--screenshot PNG]

Pages come from a seeded random case written through PAGE_FROM_TSV (a
multi-record FASTA, sites of every shape) and, given ZELMOR, from
`zelmor scan -f html` on the shipped examples, compared with `-f tsv` for the
same options. For each page: no console error; for records and windows, the
boxes drawn equal the tsv's sites there, motif by motif; a motif switched off
loses exactly its boxes; the mismatch and strand filters and the record
chooser draw what they should; the hover text of a site is its tsv line and
its box covers its letters; the legend counts; keyboard, overview and search.
With --screenshot, only the example page is drawn and saved there.
Exit 77 (with the reason) when the browser cannot be had.
"""

import argparse
import collections
import os
import time
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as chrome  # noqa: E402

COLS = 50
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


# ---- cases -------------------------------------------------------------

COMPLEMENT = str.maketrans("ACGTNacgtn.", "TGCANtgcan.")


def reverse_complement(text):
    return text.translate(COMPLEMENT)[::-1]


def letters_under(letters, start, end):
    return "".join(letters[p - 1] if 1 <= p <= len(letters) else "." for p in range(start, end + 1))


def count_mismatches(pattern, matched):
    return sum(1 for want, got in zip(pattern.upper(), matched.upper())
               if got == "." or (want != "N" and want != got))


def random_case(folder, seed=1914):
    """A FASTA of three records, its motifs and a tsv of sites of every shape (the last record's shuffled)."""
    rng = random.Random(seed)
    motifs = []
    for k in range(11):
        n = rng.randint(4, 20)
        pattern = "".join(rng.choice("ACGT" if rng.random() < 0.9 else "N") for _ in range(n))
        motifs.append((f"motif {k}" if k % 3 else f"M{k}", pattern))
    motifs[1] = ("\u03c370 box", motifs[1][1])  # a name in UTF-8
    records = []
    for rid, length in (("chrA", 2345), ("plasmid two", 0), ("short", 130)):
        letters = "".join(rng.choice("ACGT") for _ in range(length))
        if length:
            letters = letters[:40] + letters[40:60].lower() + "N" + letters[61:]
        records.append((rid.split()[0], letters))
    sites = []
    for rid, letters in records:
        length = len(letters)
        if not length:
            continue
        starts = [rng.randint(-1, length) for _ in range(length // 4)]
        starts += [1, 1, 1, length - 2, 49, 50, 97]  # overhangs, row ends
        starts += [300] * 9 if length > 320 else []  # a tall stack
        for start in sorted(starts):
            name, pattern = motifs[rng.randrange(len(motifs))]
            strand = rng.choice("+-")
            end = start + len(pattern) - 1
            if start < 1 and end < 1:
                continue
            matched = letters_under(letters, start, end)
            oriented = pattern if strand == "+" else reverse_complement(pattern)
            mismatches = count_mismatches(oriented, matched)
            if mismatches > 12:
                # make most of them near matches, as a scan would
                matched_list = list(matched)
                for k, c in enumerate(oriented):
                    if matched_list[k] != "." and c != "N" and rng.random() < 0.85:
                        matched_list[k] = c
                real = list(letters)
                for k, c in enumerate(matched_list):
                    p = start + k
                    if 1 <= p <= length:
                        real[p - 1] = c
                letters = "".join(real)
                matched = letters_under(letters, start, end)
                mismatches = count_mismatches(oriented, matched)
            sites.append([rid, start, end, strand, name, pattern, matched, mismatches])
        records = [(r, letters if r == rid else l) for r, l in records]
    # letters may have changed under earlier sites: take them again
    by_id = dict(records)
    for s in sites:
        letters = by_id[s[0]]
        s[6] = letters_under(letters, s[1], s[2])
        oriented = s[5] if s[3] == "+" else reverse_complement(s[5])
        s[7] = count_mismatches(oriented, s[6])
    sites.sort(key=lambda s: ([r for r, _ in records].index(s[0]), s[1]))
    # The last record's sites out of order: the page must sort them.
    tail = [s for s in sites if s[0] == records[-1][0]]
    rng.shuffle(tail)
    sites = [s for s in sites if s[0] != records[-1][0]] + tail
    motif_path = os.path.join(folder, "motifs.txt")
    with open(motif_path, "w", encoding="utf-8") as out:
        out.writelines(f"{n}\t{p}\n" for n, p in motifs)
    fasta = os.path.join(folder, "random.fa")
    with open(fasta, "w") as out:
        for rid, letters in records:
            out.write(f">{rid} a record\n")
            out.writelines(letters[k:k + 60] + "\n" for k in range(0, len(letters), 60))
    tsv = os.path.join(folder, "random.tsv")
    with open(tsv, "w", encoding="utf-8") as out:
        out.write("seqid\tstart\tend\tstrand\tmotif\tpattern\tmatched\tmismatches\n")
        out.writelines("\t".join(map(str, s)) + "\n" for s in sites)
    return motif_path, fasta, tsv


def read_tsv(path):
    sites = []
    with open(path, encoding="utf-8") as lines:
        header = next(lines).rstrip("\n").split("\t")
        for line in lines:
            f = dict(zip(header, line.rstrip("\n").split("\t")))
            sites.append({"line": line.rstrip("\n"), "seqid": f["seqid"], "start": int(f["start"]),
                          "end": int(f["end"]), "strand": f["strand"], "motif": f["motif"],
                          "mismatches": int(f["mismatches"]), "matched": f["matched"], "pattern": f["pattern"]})
    return sites


def read_fasta(path):
    records = []
    with open(path) as lines:
        for line in lines:
            if line.startswith(">"):
                records.append([line[1:].split()[0], ""])
            elif records:
                records[-1][1] += line.strip()
    return records


def read_seq(path):
    """A .seq file by the interactive programs' rule: 21 characters as they stand, then letters."""
    data = open(path, "rb").read().replace(b"\r", b"").split(b"\x1a")[0].decode("latin-1")
    head = data[:21]
    rest = "".join(c for c in data[21:] if c.isalpha())
    return head + rest


# ---- the page ------------------------------------------------------------

DRAWN = """
const rows = document.getElementById('zm-rows');
const view = document.getElementById('zm-detail').getBoundingClientRect();
const inside = (r) => r.top >= view.top && r.bottom <= view.bottom && r.left >= view.left && r.right <= view.right
  && r.bottom <= window.innerHeight;
const boxes = Array.from(rows.querySelectorAll('.zm-box')).map((b) => ({
  visible: inside(b.getBoundingClientRect()), top: parseFloat(b.style.top),
  i: Number(b.dataset.i), m: Number(b.dataset.m), left: parseFloat(b.style.left),
  width: parseFloat(b.style.width), row: Number(b.closest('.zm-row').dataset.r)}));
const cw = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--cw'));
return {first: Number(rows.dataset.first), last: Number(rows.dataset.last), boxes, cw,
        names: Array.from(document.querySelectorAll('#zm-legend .zm-name')).map((e) => e.textContent)};
"""


class Page:
    def __init__(self, browser, path, sites, records, label):
        from selenium.webdriver.common.by import By
        self.By = By
        self.b = browser
        self.sites = sites
        self.records = records  # [(id, letters)] in page order
        self.label = label
        browser.get("file://" + os.path.abspath(path))
        chrome.wait_ready(browser)
        errors = chrome.console_errors(browser)
        check(not errors, f"{label}: console errors on load: {errors}")
        self.record = 0
        self.off_motifs = set()
        self.off_mismatches = set()
        self.strand = "both"

    def el(self, css):
        return self.b.find_element(self.By.CSS_SELECTOR, css)

    def expected(self, first, last):
        rid, letters = self.records[self.record]
        top = max(len(letters), 1)
        out = []
        for s in self.sites:
            if s["seqid"] != rid:
                continue
            a = min(max(s["start"], 1), top)
            b = min(max(s["end"], 1), top)
            if a > last or b < first:
                continue
            if s["motif"] in self.off_motifs or s["mismatches"] in self.off_mismatches:
                continue
            if self.strand != "both" and s["strand"] != self.strand:
                continue
            out.append(s)
        return out

    def drawn(self):
        return self.b.execute_script(DRAWN)

    def go_to(self, position):
        from selenium.webdriver.common.keys import Keys
        box = self.el("#zm-search")
        box.clear()
        box.send_keys(str(position), Keys.ENTER)
        d = self.drawn()
        length = len(self.records[self.record][1])
        check(d["first"] <= position <= d["last"] and (position < d["first"] + COLS or d["last"] == length),
              f"{self.label}: after a search for {position} the rows drawn hold positions {d['first']}-{d['last']}")
        return d

    def compare_window(self, what):
        """The boxes drawn, motif by motif, against the tsv's sites in the rows drawn."""
        d = self.drawn()
        names = d["names"]
        drawn_sites = {}
        for box in d["boxes"]:
            drawn_sites.setdefault(box["i"], box["m"])
        want = self.expected(d["first"], d["last"])
        got = collections.Counter(names[m] for m in drawn_sites.values())
        check(got == collections.Counter(s["motif"] for s in want),
              f"{self.label}: {what}: positions {d['first']}-{d['last']}: drawn {sorted(got.items())} "
              f"but the tsv has {sorted(collections.Counter(s['motif'] for s in want).items())}")
        # Boxes on one level of a row never overlap.
        levels = collections.defaultdict(list)
        for box in d["boxes"]:
            levels[(box["row"], box["top"])].append((box["left"], box["left"] + box["width"], box["i"]))
        for (row, top), spans in levels.items():
            spans.sort()
            for (a0, a1, ai), (b0, b1, bi) in zip(spans, spans[1:]):
                check(b0 >= a1 - 0.5, f"{self.label}: {what}: in row {row} the boxes of sites {ai} and {bi} "
                                      f"overlap at {top}px")
        return d, want

    def hover_checks(self, d, want, count, rng):
        """Hover text equals the site's tsv line, its box covers its letters, its mismatches are marked."""
        from selenium.webdriver.common.action_chains import ActionChains
        lines = collections.Counter(s["line"] for s in want)
        by_line = {s["line"]: s for s in want}
        visible = [box for box in d["boxes"] if box["visible"]]
        check(len(visible) >= min(count, len(d["boxes"]), 1), f"{self.label}: no site box lies wholly in view")
        for box in rng.sample(visible, min(count, len(visible))):
            el = self.el(f'.zm-row[data-r="{box["row"]}"] .zm-box[data-i="{box["i"]}"]')
            ActionChains(self.b).move_to_element(el).perform()
            text = self.b.execute_script(
                "const t = document.getElementById('zm-tip');"
                "return t.hidden ? null : t.querySelector('.zm-tsv').textContent;")
            if not check(text in lines, f"{self.label}: hover text {text!r} is no tsv line in the window"
                         f" (box {box}; under its centre: " + self.b.execute_script(
                             "const r = arguments[0].getBoundingClientRect();"
                             "const e = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);"
                             "return e ? e.outerHTML.slice(0, 200) : 'nothing'", el) + ")"):
                continue
            s = by_line[text]
            row_start = box["row"] * COLS + 1
            row_end = row_start + COLS - 1
            a = max(s["start"], row_start)
            b = min(s["end"], row_end)
            check(abs(box["left"] - (a - row_start) * d["cw"]) < 0.5 and
                  abs(box["width"] - (b - a + 1) * d["cw"]) < 0.5,
                  f"{self.label}: the box of {text!r} in row {box['row']} stands at {box['left']:.1f}px, "
                  f"{box['width']:.1f}px wide, not over its letters")
            rid, letters = self.records[self.record]
            inside = [p for p in range(s["start"], s["end"] + 1) if 1 <= p <= len(letters)]
            rows_drawn = {r["row"] for r in d["boxes"]}
            rows_needed = {(p - 1) // COLS for p in inside}
            if s["matched"] == letters_under(letters, s["start"], s["end"]) and rows_needed <= rows_drawn:
                outside = len(s["matched"]) - len(inside)
                marked = self.b.execute_script("return document.querySelectorAll('.zm-seq .zm-mis').length")
                check(marked == s["mismatches"] - outside,
                      f"{self.label}: {text!r}: {marked} letters marked as mismatched, "
                      f"{s['mismatches'] - outside} expected")

    def set_motif(self, name, on):
        names = self.drawn()["names"]
        box = self.el(f'#zm-legend input[data-m="{names.index(name)}"]')
        if box.is_selected() != on:
            box.click()
        (self.off_motifs.discard if on else self.off_motifs.add)(name)

    def set_mismatch(self, value, on):
        box = self.el(f'#zm-mismatches input[data-mm="{value}"]')
        if box.is_selected() != on:
            box.click()
        (self.off_mismatches.discard if on else self.off_mismatches.add)(value)

    def set_strand(self, value):
        from selenium.webdriver.support.ui import Select
        Select(self.el("#zm-strand")).select_by_value(value)
        self.strand = value

    def choose_record(self, k):
        from selenium.webdriver.support.ui import Select
        Select(self.el("#zm-record")).select_by_value(str(k))
        self.record = k

    def check_legend(self, what):
        rid = self.records[self.record][0]
        counts = self.b.execute_script(
            "return Array.from(document.querySelectorAll('#zm-legend li')).map((li) => "
            "[li.querySelector('.zm-name').textContent, li.querySelector('.zm-count').textContent])")
        want = collections.Counter(
            s["motif"] for s in self.sites if s["seqid"] == rid and s["mismatches"] not in self.off_mismatches
            and (self.strand == "both" or s["strand"] == self.strand))
        got = {name: int(count.replace(",", "")) for name, count in counts}
        check(all(got[name] == want.get(name, 0) for name in got),
              f"{self.label}: {what}: legend counts {got} but the tsv has {dict(want)}")


def windows_of(length):
    return sorted({1, max(1, length // 2), max(1, length - 60), max(1, length)})


def exercise(page, rng, hovers=8):
    """Every check on one page; the filters on its first record."""
    for k, (rid, letters) in enumerate(page.records):
        if k:
            page.choose_record(k)
        page.check_legend(f"record {rid}")
        for position in windows_of(len(letters)):
            if letters:
                page.go_to(position)
            d, want = page.compare_window(f"record {rid}, window at {position}")
            page.hover_checks(d, want, hovers, rng)
    page.choose_record(0)
    rid, letters = page.records[0]
    counts = collections.Counter(s["motif"] for s in page.expected(1, len(letters)))
    busiest = counts.most_common(1)[0][0] if counts else None
    for position in windows_of(len(letters))[:2]:
        page.go_to(position)
        if busiest:
            page.compare_window("before switching a motif off")
            page.set_motif(busiest, False)
            d, _ = page.compare_window(f"motif {busiest} off")
            check(not any(d["names"][b["m"]] == busiest for b in d["boxes"]),
                  f"{page.label}: boxes of {busiest} remain when it is switched off")
            page.check_legend(f"motif {busiest} off")
            page.set_motif(busiest, True)
        page.set_mismatch(2, False)
        page.compare_window("mismatch 2 off")
        page.check_legend("mismatch 2 off")
        page.set_mismatch(0, False)
        page.compare_window("mismatches 0 and 2 off")
        page.set_mismatch(0, True)
        page.set_mismatch(2, True)
        for strand in ("-", "+"):
            page.set_strand(strand)
            d, want = page.compare_window(f"strand {strand} only")
            page.check_legend(f"strand {strand} only")
            page.hover_checks(d, want, 3, rng)
        page.set_strand("both")
        page.compare_window("filters back on")


def exercise_keys(page):
    """Keyboard, overview and search box on the first record."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    rid, letters = page.records[0]
    length = len(letters)
    page.go_to(1)
    detail = page.el("#zm-detail")
    detail.click()
    first = page.drawn()["first"]
    ActionChains(page.b).send_keys(Keys.ARROW_DOWN).perform()
    check(page.drawn()["first"] == first + COLS, f"{page.label}: arrow down does not move one row")
    ActionChains(page.b).send_keys(Keys.END).perform()
    d = page.drawn()
    check(d["last"] == length, f"{page.label}: End shows positions up to {d['last']}, not {length}")
    ActionChains(page.b).send_keys(Keys.HOME).perform()
    d = page.drawn()
    check(d["first"] == 1, f"{page.label}: Home shows the rows from {d['first']}")
    # n points at the first site in view, n again at the next, p back.
    ordered = sorted(page.expected(1, d["last"]), key=lambda s: max(s["start"], 1))
    tips = []
    for key in ("n", "n", "p"):
        ActionChains(page.b).send_keys(key).perform()
        tips.append(page.b.execute_script(
            "const t = document.getElementById('zm-tip'); return t.hidden ? null : t.querySelector('.zm-tsv').textContent"))
    if len(ordered) >= 2:
        check(tips[0] == ordered[0]["line"] and tips[1] == ordered[1]["line"] and tips[2] == tips[0],
              f"{page.label}: n, n, p pointed at {tips}, not the first two sites in view")
    ActionChains(page.b).send_keys(Keys.ESCAPE).perform()
    # A click on the overview at three quarters of its width.
    canvas = page.el("#zm-overview")
    width = canvas.size["width"]
    ActionChains(page.b).move_to_element_with_offset(canvas, int(width * 0.25), 0).click().perform()
    target = 1 + int(0.75 * length)
    d = page.drawn()
    check(d["first"] <= target + COLS and d["first"] >= target - 2 * COLS,
          f"{page.label}: a click at 3/4 of the overview shows positions from {d['first']}, not near {target}")
    # The search box refuses what is not a position.
    for text in ("abc", "0", str(length + 1)):
        box = page.el("#zm-search")
        box.clear()
        box.send_keys(text, Keys.ENTER)
        check("zm-error" in page.el("#zm-status").get_attribute("class"),
              f"{page.label}: search for {text!r} was not refused")


def exercise_print(page):
    """The print style: no controls, every row in the flow of the page."""
    page.b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        shown = page.b.execute_script(
            "const css = (id) => getComputedStyle(document.getElementById(id));"
            "const row = document.querySelector('.zm-row');"
            "return {controls: css('zm-controls').display, legend: css('zm-legend').display,"
            "        detail: css('zm-detail').overflowY, row: row ? getComputedStyle(row).position : 'relative'};")
        check(shown == {"controls": "none", "legend": "block", "detail": "visible", "row": "relative"},
              f"{page.label}: print style gives {shown}")
    finally:
        page.b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


def run_zelmor(zelmor, args, folder):
    result = subprocess.run([os.path.abspath(zelmor), "scan"] + args, capture_output=True, cwd=folder)
    if result.returncode != 0:
        check(False, f"zelmor scan {' '.join(args)} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
        return None
    return result.stdout


def zelmor_pages(zelmor, examples, folder, random_case_files=None):
    """(label, html, sites, records) for the shipped examples through zelmor, and for the
    seeded random case's FASTA and motifs when given."""
    runs = [("lambdaor", ["-m", "2"]), ("lambdaor", ["-m", "2", "-s", "both", "--overhang"]),
            ("lambda", ["-m", "1", "-s", "both"])]
    if random_case_files:
        runs.append(("random", ["-m", "2", "-s", "both", "--overhang"]))
    # Run in the folder, on copies, so that the page shows a plain command line.
    for name in ("sequence.mtf", "lambdaor.seq", "lambda.seq"):
        shutil.copy(os.path.join(examples, name), folder)
    out = []
    for name, extra in runs:
        if name == "random":
            motif_path, seq = random_case_files
            motifs = "random.mtf"
            with open(motif_path, encoding="utf-8") as lines, \
                    open(os.path.join(folder, motifs), "w", encoding="utf-8") as mtf:
                mtf.writelines(line.replace("\t", ": ") for line in lines)
        else:
            motifs = "sequence.mtf"
            seq = os.path.join(folder, name + ".seq")
        args = ["-M", motifs] + extra + [os.path.basename(seq) if name != "random" else seq]
        label = f"{name} {' '.join(extra)}"
        html = f"{name}.html" if not out else f"{name}-{len(out)}.html"
        tsv = os.path.join(folder, f"{name}-{len(out)}.tsv")
        data = run_zelmor(zelmor, args + ["-f", "tsv"], folder)
        if data is None or run_zelmor(zelmor, args + ["-f", "html", "-o", html], folder) is None:
            continue
        html = os.path.join(folder, html)
        open(tsv, "wb").write(data)
        sites = read_tsv(tsv)
        if name == "random":
            records = read_fasta(seq)
        else:
            records = [(sites[0]["seqid"] if sites else name, read_seq(seq))]
        out.append((label, html, sites, records))
    return out


def screenshot(zelmor, examples, folder, png):
    b = chrome.start_browser(1280, 1000)
    try:
        pages = zelmor_pages(zelmor, examples, folder)
        if not pages:
            print("no example page was made", file=sys.stderr)
            return 1
        label, html, sites, records = pages[0]
        page = Page(b, html, sites, records, label)
        d = page.drawn()
        # Point at a site of the second row, where the tip hides little.
        boxes = [box for box in d["boxes"] if box["row"] == 1 and box["visible"]]
        if boxes:
            from selenium.webdriver.common.action_chains import ActionChains
            box = max(boxes, key=lambda x: x["width"])
            ActionChains(b).move_to_element(
                page.el(f'.zm-row[data-r="1"] .zm-box[data-i="{box["i"]}"]')).perform()
        b.save_screenshot(png)
        print(f"wrote {png}")
        return 1 if FAILURES else 0
    finally:
        chrome.stop_browser(b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page_from_tsv")
    parser.add_argument("--zelmor")
    parser.add_argument("--examples")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="zelmor-sitemap-")
    if args.screenshot:
        return screenshot(args.zelmor, args.examples, folder, args.screenshot)
    rng = random.Random(7)
    b = chrome.start_browser()
    try:
        motif_path, fasta, tsv = random_case(folder)
        html = os.path.join(folder, "random.html")
        subprocess.run([args.page_from_tsv, motif_path, fasta, tsv, html], check=True)
        began = time.monotonic()
        page = Page(b, html, read_tsv(tsv), read_fasta(fasta), "random case")
        exercise(page, rng)
        exercise_keys(page)
        exercise_print(page)
        print(f"random case: {time.monotonic() - began:.0f} s")
        if args.zelmor:
            for label, html, sites, records in zelmor_pages(args.zelmor, args.examples, folder,
                                                            (motif_path, fasta)):
                began = time.monotonic()
                page = Page(b, html, sites, records, label)
                exercise(page, rng, hovers=4)
                exercise_keys(page)
                print(f"{label}: {time.monotonic() - began:.0f} s")
        errors = chrome.console_errors(b)
        check(not errors, f"console errors: {errors}")
    finally:
        chrome.stop_browser(b)
    if FAILURES:
        print(f"{len(FAILURES)} failed checks")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

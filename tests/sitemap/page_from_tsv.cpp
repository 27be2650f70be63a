// Writes a site map page from sites in the tab-separated layout, so that the
// browser tests can draw pages of any shape without a scan:
//   page_from_tsv MOTIFS SEQUENCE.fa SITES.tsv OUT.html [--iupac]
// MOTIFS holds one "name<TAB>pattern" per line, in the page's motif order;
// SITES has the header line, then seqid start end strand motif pattern
// matched mismatches, in any order. Every record of SEQUENCE.fa gets a page section, in
// file order, with the sites whose seqid names it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sitemap/site_map.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1)
    fields.push_back(line.substr(from, at - from));
  fields.push_back(line.substr(from));
  return fields;
}

int fail(const std::string& what) {
  std::cerr << "page_from_tsv: " << what << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelmor::sitemap;
  if (argc < 5) return fail("usage: page_from_tsv MOTIFS SEQUENCE.fa SITES.tsv OUT.html [--iupac]");
  PageOptions options;
  options.title = "site map test page";
  options.iupac = argc > 5 && std::string(argv[5]) == "--iupac";

  std::vector<Motif> motifs;
  std::map<std::string, std::uint32_t> motif_index;
  std::ifstream motif_file(argv[1]);
  for (std::string line; std::getline(motif_file, line);) {
    const auto f = split_tabs(line);
    if (f.size() != 2) return fail("bad motif line: " + line);
    motif_index.emplace(f[0], static_cast<std::uint32_t>(motifs.size()));
    motifs.push_back({f[0], f[1]});
  }

  std::vector<std::pair<std::string, std::string>> records;
  std::ifstream fasta(argv[2]);
  for (std::string line; std::getline(fasta, line);) {
    if (!line.empty() && line[0] == '>') {
      records.push_back({line.substr(1, line.find_first_of(" \t") - 1), {}});
    } else if (!records.empty()) {
      for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') records.back().second += c;
    }
  }

  // The lines of each record, kept whole: a Site only points into them.
  std::map<std::string, std::vector<std::vector<std::string>>> lines;
  std::ifstream tsv(argv[3]);
  std::string line;
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    auto f = split_tabs(line);
    if (f.size() != 8) return fail("bad site line: " + line);
    if (!motif_index.count(f[4])) return fail("unknown motif: " + f[4]);
    lines[f[0]].push_back(std::move(f));
  }

  std::ofstream out(argv[4], std::ios::binary);
  SiteMapWriter writer(out, motifs, options);
  for (const auto& [id, letters] : records) {
    std::vector<Site> sites;
    for (const auto& f : lines[id]) {
      Site s;
      s.start = std::stoll(f[1]);
      s.end = std::stoll(f[2]);
      s.strand = f[3].empty() ? '+' : f[3][0];
      s.motif = motif_index[f[4]];
      s.pattern = f[5];
      s.matched = f[6];
      s.mismatches = std::stoi(f[7]);
      sites.push_back(s);
    }
    writer.add_record(id, letters, sites);
  }
  writer.finish();
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[4]);
  return 0;
}

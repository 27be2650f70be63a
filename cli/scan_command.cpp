#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "cli/errors.h"
#include "cli/motifs.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/site_writer.h"
#include "fileopen/file_buf.h"
#include "scan/site_scan.h"

namespace zelmor::cli {

namespace {

std::vector<Motif> gather_motifs(const ScanSettings& settings) {
  std::vector<Motif> motifs;
  if (!settings.motif_file.empty()) {
    int error_number = 0;
    std::unique_ptr<FileBuf> file = open_file(settings.motif_file, "r", error_number);
    if (!file) throw CliError(kExitFailure, settings.motif_file, errno_text(error_number));
    motifs = read_motifs(*file);
    if (motifs.empty())
      throw CliError(kExitUsage, settings.motif_file,
                     "no motif to search (a record is a name, a punctuation character and a pattern; "
                     "`zelmor check` tells what stops it)");
  }
  for (const std::string& option : settings.pattern_options) motifs.push_back(parse_motif_option(option));
  if (motifs.empty()) throw CliError(kExitUsage, "", "no motif to search: give -M FILE or -p NAME=PATTERN");
  return motifs;
}

// Passes the engine's sites on to the writer, motif and strand resolved.
class WriterSink : public LetterSiteSink {
 public:
  WriterSink(const std::vector<Motif>& motifs, const std::vector<std::string>& patterns, unsigned strands,
             SiteWriter& writer, Progress& progress)
      : motifs_(motifs), patterns_(patterns), strands_(strands), writer_(writer), progress_(progress) {}

  void start_record(const RecordSites& record, double share_before, double share_after) {
    record_ = record;
    share_before_ = share_before;
    share_after_ = share_after;
  }

  void take(std::span<const LetterSite> sites) override {
    matched_.clear();
    found_.clear();
    offsets_.clear();
    for (const LetterSite& site : sites) {
      const std::int64_t end = site.start + static_cast<std::int64_t>(patterns_[site.pattern].size());
      const Strand strand = site.pattern % strands_ == 0 ? Strand::plus : Strand::minus;
      offsets_.push_back(matched_.size());
      append_matched(matched_, record_.letters, site.start, end, strand);
      const Motif& motif = motifs_[site.pattern / strands_];
      found_.push_back({site.start, end, site.pattern / strands_, strand, site.mismatches, motif.name,
                        motif.pattern, {}});
    }
    for (std::size_t i = 0; i < found_.size(); ++i) {
      const std::size_t to = i + 1 < found_.size() ? offsets_[i + 1] : matched_.size();
      found_[i].matched = std::string_view(matched_).substr(offsets_[i], to - offsets_[i]);
    }
    RecordSites batch = record_;
    batch.sites = found_;
    writer_.add_sites(batch);
    sites_ += sites.size();
    if (!sites.empty() && !record_.letters.empty()) {
      const double within = static_cast<double>(std::max<std::int64_t>(sites.back().start, 0)) /
                            static_cast<double>(record_.letters.size());
      progress_.update(share_before_ < 0 ? -1 : share_before_ + (share_after_ - share_before_) * within,
                       sites_);
    }
  }

  std::uint64_t sites() const { return sites_; }

 private:
  const std::vector<Motif>& motifs_;
  const std::vector<std::string>& patterns_;
  unsigned strands_;
  SiteWriter& writer_;
  Progress& progress_;
  RecordSites record_{};
  double share_before_ = -1, share_after_ = -1;
  std::string matched_;
  std::vector<std::size_t> offsets_;
  std::vector<FoundSite> found_;
  std::uint64_t sites_ = 0;
};

std::vector<FileIdentity> input_identities(const ScanSettings& settings, const std::vector<std::string>& inputs) {
  std::vector<FileIdentity> identities;
  auto add = [&](const std::string& path) {
    if (path == "-") {
      struct stat info {};
      if (fstat(STDIN_FILENO, &info) == 0) identities.push_back({info.st_dev, info.st_ino});
    } else if (auto identity = identity_of(path)) {
      identities.push_back(*identity);
    }
  };
  if (!settings.motif_file.empty()) add(settings.motif_file);
  for (const std::string& path : inputs) add(path);
  return identities;
}

}  // namespace

void run_scan(const ScanSettings& settings) {
  const OutputFormat* format = find_output_format(settings.format);
  if (!format) throw CliError(kExitUsage, "", "unknown format " + settings.format);

  const std::vector<Motif> motifs = gather_motifs(settings);
  WriterSettings writer_settings;
  writer_settings.motifs = motifs;
  writer_settings.mismatch_limit = settings.mismatches;
  writer_settings.overhangs = settings.overhang;
  writer_settings.both_strands = settings.both_strands;
  writer_settings.display_only = settings.display_only;
  writer_settings.iupac = settings.iupac;
  writer_settings.command = settings.command_line;
  if (format->refuses) {
    const std::string reason = format->refuses(writer_settings);
    if (!reason.empty()) throw CliError(kExitUsage, "", reason);
  }

  // Plus strand first, so that the engine's order (position, then pattern)
  // is motif-file order with plus before minus.
  const unsigned strands = settings.both_strands ? 2 : 1;
  std::vector<std::string> patterns;
  for (const Motif& motif : motifs) {
    patterns.push_back(motif.pattern);
    if (settings.both_strands) patterns.push_back(reverse_complement(motif.pattern));
  }

  const std::vector<std::string> inputs =
      settings.inputs.empty() ? std::vector<std::string>{"-"} : settings.inputs;
  const std::vector<FileIdentity> identities = input_identities(settings, inputs);
  std::unique_ptr<Output> output = settings.output.empty() || settings.output == "-"
                                       ? std::make_unique<Output>(identities)
                                       : std::make_unique<Output>(settings.output, identities);

  LetterScanOptions options;
  options.mismatch_limit = settings.mismatches;
  options.letters = settings.iupac ? PatternLetters::iupac : PatternLetters::exact;
  options.overhangs = settings.overhang;
  options.threads = settings.threads;

  Progress progress(!settings.quiet && isatty(STDERR_FILENO));
  std::unique_ptr<SiteWriter> writer;
  std::unique_ptr<WriterSink> sink;
  SequenceRecord record;
  for (const std::string& path : inputs) {
    SequenceSource source(path, settings.input_format, settings.threads);
    if (!writer) {
      // A lone .seq file's display is the interactive programs' output file.
      writer_settings.name_records = inputs.size() > 1 || source.format() != InputFormat::seq;
      writer = format->make(*output, writer_settings);
      sink = std::make_unique<WriterSink>(motifs, patterns, strands, *writer, progress);
    }
    double share_before = source.share_read();
    while (source.next(record)) {
      const double share_after = source.share_read();
      RecordSites sites{record.id, record.letters, record.seq_text, {}};
      writer->begin_record(sites);
      sink->start_record(sites, share_before, share_after);
      if (!record.letters.empty()) scan_letters(patterns, record.letters, options, *sink);
      writer->end_record(sites);
      progress.update(share_after, sink->sites());
      share_before = share_after;
    }
  }
  writer->finish();
  progress.clear();
  output->close();
}

}  // namespace zelmor::cli

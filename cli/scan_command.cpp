#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>

#include "cli/errors.h"
#include "cli/motifs.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/site_writer.h"
#include "fileopen/file_buf.h"
#include "parallel/ordered_pipeline.h"
#include "parallel/tasks.h"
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
      found_.push_back(
          {site.start, end, site.pattern / strands_, strand, site.mismatches, motif.name, motif.pattern, {}});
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
      progress_.update(share_before_ < 0 || share_after_ < 0
                           ? -1
                           : share_before_ + (share_after_ - share_before_) * within,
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

// Records of this many letters or more are scanned on every thread; shorter
// ones, one thread each, in pieces of about kPieceLetters letters.
constexpr std::size_t kLongRecordLetters = std::size_t{1} << 20;
constexpr std::size_t kPieceLetters = std::size_t{1} << 20;
constexpr std::size_t kSitesPerBatch = 4096;
constexpr std::size_t kPieceComparisons = std::size_t{1} << 22;  // starts x patterns of an engine piece

struct RecordPiece {
  struct Entry {
    SequenceRecord record;
    double share_before = 0, share_after = 0;
    std::vector<LetterSite> sites;
  };
  std::vector<Entry> records;  // kept from one use to the next; the first count are this piece's
  std::size_t count = 0;
};

class CollectingSink : public LetterSiteSink {
 public:
  explicit CollectingSink(std::vector<LetterSite>& sites) : sites_(sites) {}
  void take(std::span<const LetterSite> sites) override {
    sites_.insert(sites_.end(), sites.begin(), sites.end());
  }

 private:
  std::vector<LetterSite>& sites_;
};

std::vector<FileIdentity> input_identities(const ScanSettings& settings,
                                           const std::vector<std::string>& inputs) {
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
  // The records of every input in turn, with the share of the inputs read.
  std::size_t next_input = 0;
  std::unique_ptr<SequenceSource> source;
  double share_before = 0, share_after = 0;
  const auto share = [&] {
    const double in_file = source->share_read();
    if (in_file < 0) return -1.0;  // a pipe: its size is not known
    return (static_cast<double>(next_input - 1) + in_file) / static_cast<double>(inputs.size());
  };
  const auto next_record = [&](SequenceRecord& record) {
    for (;;) {
      if (source && source->next(record)) {
        share_before = share_after;
        share_after = share();
        return true;
      }
      if (next_input == inputs.size()) return false;
      source =
          std::make_unique<SequenceSource>(inputs[next_input++], settings.input_format, settings.threads);
      if (!writer) {
        // A lone .seq file's display is the interactive programs' output file.
        writer_settings.name_records = inputs.size() > 1 || source->format() != InputFormat::seq;
        writer = format->make(*output, writer_settings);
        sink = std::make_unique<WriterSink>(motifs, patterns, strands, *writer, progress);
      }
    }
  };
  // The record read ahead while a long one was being scanned, if any.
  SequenceRecord ahead_record;
  bool ahead_ready = false;
  bool ahead_read = false;
  // A file that cannot be read ends the input there: what came before it is
  // scanned and written, then its error ends the run.
  std::exception_ptr read_error;
  const auto read_or_end = [&](SequenceRecord& record) {
    if (read_error) return false;
    try {
      return next_record(record);
    } catch (...) {
      read_error = std::current_exception();
      return false;
    }
  };
  const auto take_record = [&](SequenceRecord& record) {
    if (!ahead_ready) return read_or_end(record);
    ahead_ready = false;
    if (ahead_read) std::swap(record, ahead_record);
    return ahead_read;
  };
  const auto write_record = [&](const SequenceRecord& record, double before, double after,
                                std::span<const LetterSite> sites) {
    RecordSites view{record.id, record.letters, record.seq_text, {}};
    writer->begin_record(view);
    sink->start_record(view, before, after);
    for (std::size_t at = 0; at < sites.size(); at += kSitesPerBatch)
      sink->take(sites.subspan(at, std::min(kSitesPerBatch, sites.size() - at)));
    writer->end_record(view);
    progress.update(after, sink->sites());
  };

  // Short records are scanned several at a time, one thread each, in pieces
  // written in input order; a long one waits until those before it are
  // written and is then scanned on every thread, its sites streamed out.
  const unsigned threads = settings.threads == 0 ? available_threads() : settings.threads;
  // Pieces of the engine's own size keep a long record's sites few, but on
  // many threads their hand-over costs more than the scan of a piece (two
  // and a half times slower on 15 threads than on one, for 80 patterns over
  // 50 million letters); a few million comparisons a piece are fast on any
  // number of threads.
  LetterScanTuning tuning;
  tuning.piece_starts = std::clamp<std::size_t>(kPieceComparisons / patterns.size(), 4096, 65536);
  LetterScanOptions one_thread = options;
  one_thread.threads = 1;
  SequenceRecord long_record;
  bool long_waiting = false;
  bool ended = false;
  while (!ended) {
    make_in_order<RecordPiece>(
        threads,
        [&](RecordPiece& piece) {
          piece.count = 0;
          std::size_t letters = 0;
          while (!long_waiting && letters < kPieceLetters) {
            if (piece.records.size() == piece.count) piece.records.emplace_back();
            RecordPiece::Entry& entry = piece.records[piece.count];
            if (!take_record(entry.record)) {
              ended = true;
              break;
            }
            entry.share_before = share_before;
            entry.share_after = share_after;
            if (entry.record.letters.size() >= kLongRecordLetters) {
              std::swap(long_record, entry.record);
              long_waiting = true;
              break;
            }
            letters += entry.record.letters.size();
            ++piece.count;
          }
          return piece.count > 0;
        },
        [&](RecordPiece& piece) {
          for (std::size_t i = 0; i < piece.count; ++i) {
            RecordPiece::Entry& entry = piece.records[i];
            entry.sites.clear();
            CollectingSink collect(entry.sites);
            if (!entry.record.letters.empty())
              scan_letters(patterns, entry.record.letters, one_thread, collect, tuning);
          }
        },
        [&](RecordPiece& piece) {
          for (std::size_t i = 0; i < piece.count; ++i) {
            const RecordPiece::Entry& entry = piece.records[i];
            write_record(entry.record, entry.share_before, entry.share_after, entry.sites);
          }
        });
    if (long_waiting) {
      long_waiting = false;
      const double before = share_before, after = share_after;
      RecordSites view{long_record.id, long_record.letters, long_record.seq_text, {}};
      writer->begin_record(view);
      sink->start_record(view, before, after);
      if (threads > 1) {
        // Reading (gzip above all) runs on one thread: the next record is
        // read while this one is scanned.
        std::future<bool> ahead = std::async(std::launch::async, [&] { return read_or_end(ahead_record); });
        scan_letters(patterns, long_record.letters, options, *sink, tuning);
        ahead_read = ahead.get();
        ahead_ready = true;
      } else {
        scan_letters(patterns, long_record.letters, options, *sink, tuning);
      }
      writer->end_record(view);
      progress.update(after, sink->sites());
    }
  }
  if (read_error) std::rethrow_exception(read_error);
  writer->finish();
  progress.clear();
  output->close();
}

}  // namespace zelmor::cli

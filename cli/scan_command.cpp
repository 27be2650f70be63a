#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Turns the engine's sites into the writers' sites: the motif and the strand
// from the pattern index, the letters under each site. Any thread may call it.
class SiteResolver {
 public:
  SiteResolver(const std::vector<Motif>& motifs, const std::vector<std::string>& patterns, unsigned strands)
      : motifs_(motifs), patterns_(patterns), strands_(strands) {}

  // Where a batch's sites and the texts they point into are kept; valid
  // until the next call with the same scratch.
  struct Scratch {
    std::string matched;
    std::vector<std::size_t> offsets;
    std::vector<FoundSite> found;
  };

  std::span<const FoundSite> resolve(std::string_view letters, std::span<const LetterSite> sites,
                                     Scratch& scratch) const {
    scratch.matched.clear();
    scratch.found.clear();
    scratch.offsets.clear();
    for (const LetterSite& site : sites) {
      const std::int64_t end = site.start + static_cast<std::int64_t>(patterns_[site.pattern].size());
      const Strand strand = site.pattern % strands_ == 0 ? Strand::plus : Strand::minus;
      scratch.offsets.push_back(scratch.matched.size());
      append_matched(scratch.matched, letters, site.start, end, strand);
      const Motif& motif = motifs_[site.pattern / strands_];
      scratch.found.push_back(
          {site.start, end, site.pattern / strands_, strand, site.mismatches, motif.name, motif.pattern, {}});
    }
    const std::string_view matched = scratch.matched;
    for (std::size_t i = 0; i < scratch.found.size(); ++i) {
      const std::size_t to = i + 1 < scratch.found.size() ? scratch.offsets[i + 1] : matched.size();
      scratch.found[i].matched = matched.substr(scratch.offsets[i], to - scratch.offsets[i]);
    }
    return scratch.found;
  }

 private:
  const std::vector<Motif>& motifs_;
  const std::vector<std::string>& patterns_;
  unsigned strands_;
};

// Each thread's scratch for the sites it resolves.
SiteResolver::Scratch& thread_scratch() {
  thread_local SiteResolver::Scratch scratch;
  return scratch;
}

// Records used again once the pieces that held them are written: a record's
// buffers keep their size, so the next record is read into memory that is
// already there rather than into fresh pages (which cost more than the
// reading). As many are kept as were in flight at once.
class RecordPool {
 public:
  // in_place: records whose letters never move, so that a record's pieces
  // can be scanned while the rest of it is read.
  explicit RecordPool(bool in_place) : in_place_(in_place) {}

  std::shared_ptr<SequenceRecord> take() {
    std::unique_ptr<SequenceRecord> record;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        record = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!record) {
      record = std::make_unique<SequenceRecord>();
      if (in_place_) record->letters.keep_in_place();
    }
    return std::shared_ptr<SequenceRecord>(record.release(), [this](SequenceRecord* done) {
      std::unique_ptr<SequenceRecord> owned(done);
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(owned));
    });
  }

 private:
  bool in_place_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SequenceRecord>> free_;
};

// A record read, with the share of the inputs read before and after it.
struct ReadRecord {
  std::shared_ptr<SequenceRecord> record;
  double share_before = 0, share_after = 0;
};

// Told, on the reading thread, the letters of the record in so far and the
// share of the inputs read with them.
using LettersIn = std::function<void(std::size_t letters, double share)>;

// How far a record is read, as the pipeline sees it.
struct RecordState {
  std::size_t letters = 0;  // in so far: these no longer change
  double share = 0;         // of the inputs read with them
  bool whole = false;       // the record is read
  bool cut_short = false;   // its reading failed: no more letters come
};

// A record as the reading thread fills it.
struct GrowingRecord {
  std::shared_ptr<const SequenceRecord> record;
  double share_before = 0;
  RecordState state;  // guarded by RecordsAhead's mutex
};

// Reads the records on a thread of its own, ahead of the pipeline, so that
// parsing (and waiting on inflation) goes on beside the scan instead of in
// the pipeline's one preparing step, whose turn every worker waits for. A
// record whose letters are kept in place is handed over as soon as its
// reading begins, and told a buffer at a time, so that its pieces are
// scanned while the rest of it is read: the scan then starts a buffer after
// the input does and ends a buffer after it. Other records are handed over
// whole. It starts a record while those not yet taken hold fewer than a few
// million letters, so that the pipeline seldom waits; a longer record is
// the only one read ahead, so that the long records in memory are the one
// being read, the one being cut and the last pieces of the one before.
class RecordsAhead {
 public:
  // read fills an entry, telling letters_in as the record's letters come in
  // if it can; false at the end of the input. What it throws (it catches
  // the input's own errors; this is memory running out) ends the records
  // there and is thrown again by next.
  explicit RecordsAhead(std::function<bool(ReadRecord&, const LettersIn&)> read) : read_(std::move(read)) {
    thread_ = std::thread([this] { run(); });
  }
  ~RecordsAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RecordsAhead(const RecordsAhead&) = delete;
  RecordsAhead& operator=(const RecordsAhead&) = delete;

  // The next record, read or being read; false after the last.
  bool next(std::shared_ptr<GrowingRecord>& entry) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    entry = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }

  // How far `record` is read, once it holds `letters` letters or will not.
  RecordState wait_for(const GrowingRecord& record, std::size_t letters) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return record.state.letters >= letters || record.state.whole || record.state.cut_short;
    });
    return record.state;
  }

 private:
  static constexpr std::size_t kAheadLetters = std::size_t{8} << 20;

  bool room() const {
    std::size_t letters = 0;
    for (const auto& entry : ready_) letters += entry->state.letters;
    return letters < kAheadLetters;
  }

  void run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || room(); });
        if (stop_) return;
      }
      auto growing = std::make_shared<GrowingRecord>();
      ReadRecord entry;
      bool handed_over = false;
      const LettersIn letters_in = [&](std::size_t letters, double share) {
        {
          std::lock_guard lock(mutex_);
          growing->state.letters = letters;
          growing->state.share = share;
          if (!handed_over) {
            growing->record = entry.record;
            growing->share_before = entry.share_before;
            ready_.push_back(growing);
            handed_over = true;
          }
        }
        changed_.notify_all();
      };
      bool more = false;
      std::exception_ptr error;
      try {
        more = read_(entry, letters_in);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        error_ = error;
        if (more) {
          // What the pipeline reads without the lock is set once, before it
          // has the record.
          if (!handed_over) {
            growing->record = entry.record;
            growing->share_before = entry.share_before;
            ready_.push_back(growing);
          }
          growing->state = {entry.record->letters.size(), entry.share_after, true, false};
        } else {
          growing->state.cut_short = true;
        }
        ended_ = !more;
      }
      changed_.notify_all();
      if (!more) return;
    }
  }

  std::function<bool(ReadRecord&, const LettersIn&)> read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<GrowingRecord>> ready_;
  std::exception_ptr error_;
  bool ended_ = false, stop_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// A piece of work is a run of segments: stretches of starts of one record
// or more, in input order.
struct Segment {
  std::shared_ptr<const SequenceRecord> record;  // held until the segment is written
  std::string_view letters;                      // the record's letters in when it was cut
  double share_before = 0, share_after = 0;      // of the inputs read, around the record
  std::int64_t first = 0;                        // the segment's first start
  std::size_t count = 0;                         // its starts
  bool begins = false, ends = false;             // the record's first and last segment
  std::vector<LetterSite> sites;
  std::string text;  // for a line format, the lines of these sites
};

struct RecordPiece {
  std::vector<Segment> segments;  // kept from one use to the next; the first `used` are this piece's
  std::size_t used = 0;
};

// A piece's starts: about this many sites at the density seen so far, so
// that the pieces in flight stay small wherever the sites are dense...
constexpr double kSitesPerPiece = 4096;
// ...and no more comparisons (starts x patterns) than this, within these
// bounds: on many threads a piece must outweigh handing it over.
constexpr std::size_t kPieceComparisons = std::size_t{1} << 22;
constexpr std::size_t kMinPieceStarts = 4096;
constexpr std::size_t kMaxPieceStarts = 65536;
constexpr std::size_t kFirstPieceStarts = 256;
// What a record costs a piece beyond its starts, so that a piece of many
// short records does not hold too many of them.
constexpr std::size_t kRecordStarts = 256;
constexpr std::size_t kSitesPerBatch = 4096;
// Pieces in flight per thread: on a machine shared with other work a thread
// is often held up in the middle of a piece, and the pieces after it wait
// for it to be written; with more in flight the other threads go on
// meanwhile. Each holds at most about kSitesPerPiece sites.
constexpr unsigned kPiecesPerThread = 8;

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
  const unsigned threads = settings.threads == 0 ? available_threads() : settings.threads;

  Progress progress(!settings.quiet && isatty(STDERR_FILENO));
  std::unique_ptr<SiteWriter> writer;
  // The records of every input in turn, with the share of the inputs read.
  std::size_t next_input = 0;
  std::unique_ptr<SequenceSource> source;
  double share_before = 0, share_after = 0;
  const auto share = [&] {
    const double in_file = source->share_read();
    if (in_file < 0) return -1.0;  // a pipe: its size is not known
    return (static_cast<double>(next_input - 1) + in_file) / static_cast<double>(inputs.size());
  };
  const auto open_next = [&] {
    source = std::make_unique<SequenceSource>(inputs[next_input++], settings.input_format, threads);
    if (!writer) {
      // A lone .seq file's display is the interactive programs' output file.
      writer_settings.name_records = inputs.size() > 1 || source->format() != InputFormat::seq;
      writer = format->make(*output, writer_settings, *format);
    }
  };
  const auto next_record = [&](SequenceRecord& record, const LettersIn& letters_in) {
    const SequenceSource::LettersRead letters_read = [&](std::size_t letters) {
      letters_in(letters, share());
    };
    for (;;) {
      if (source && source->next(record, letters_in ? letters_read : SequenceSource::LettersRead{})) {
        share_before = share_after;
        share_after = share();
        return true;
      }
      if (next_input == inputs.size()) return false;
      open_next();
    }
  };
  // A file that cannot be read ends the input there: what came before it is
  // scanned and written, then its error ends the run.
  std::exception_ptr read_error;
  const auto read_or_end = [&](SequenceRecord& record, const LettersIn& letters_in) {
    if (read_error) return false;
    try {
      return next_record(record, letters_in);
    } catch (...) {
      read_error = std::current_exception();
      return false;
    }
  };

  // One ordered pipeline over every record: pieces of a few thousand starts,
  // cut across records, scanned (and for the line formats formatted) on
  // every thread and written in input order. Only the records that pieces
  // in flight hold are in memory.
  LetterScanTuning tuning;
  tuning.piece_starts = std::clamp(kPieceComparisons / patterns.size(), kMinPieceStarts, kMaxPieceStarts);
  const LetterScanner scanner(patterns, options, tuning);
  const SiteResolver resolver(motifs, patterns, strands);
  const bool format_on_workers = format->lines != nullptr;
  // A line format's pieces need only their own letters, so on several
  // threads its records are cut while they are read.
  RecordPool pool(threads > 1 && format_on_workers);  // before the records, which go back to it
  // The record being cut into pieces, and how far it is read.
  std::shared_ptr<GrowingRecord> current;
  RecordState current_state;
  std::int64_t next_start = 0;
  bool current_begins = false;
  // Written so far (the writing step's), read when a piece is cut.
  std::atomic<std::uint64_t> starts_written{0}, sites_written{0};
  const auto piece_starts = [&] {
    const std::uint64_t starts = starts_written.load(std::memory_order_relaxed);
    const std::uint64_t sites = sites_written.load(std::memory_order_relaxed);
    // Until a piece is written the density is not known: the first ones are
    // small, so that even where every comparison is a site they hold few.
    if (starts == 0) return std::min(kFirstPieceStarts, scanner.piece_starts());
    if (sites == 0) return scanner.piece_starts();
    const double wanted = kSitesPerPiece * static_cast<double>(starts) / static_cast<double>(sites);
    return std::clamp(static_cast<std::size_t>(std::min(wanted, 1e12)), std::size_t{64},
                      scanner.piece_starts());
  };
  const auto read_entry = [&](ReadRecord& entry, const LettersIn& letters_in) {
    entry.record = pool.take();
    entry.share_before = share_after;
    if (!read_or_end(*entry.record, letters_in)) return false;
    entry.share_before = share_before;
    entry.share_after = share_after;
    return true;
  };
  // On one thread the reading is done in turn, as everything else. On
  // several, the scan's workers leave a core to each thread of the reading
  // that is busy all through it (the records' own, and those its source
  // keeps busy) where together they would be more than the cores: a
  // reading thread held up by a worker holds up every worker after it.
  // So the first input is opened before they start.
  unsigned workers = threads;
  std::optional<RecordsAhead> ahead;
  if (threads > 1) {
    try {
      open_next();
    } catch (...) {
      read_error = std::current_exception();  // told after the records before it, as any other
    }
    const unsigned busy = 1 + (source ? source->busy_threads() : 0);
    const unsigned cores = available_threads();
    if (threads + busy > cores) workers = std::clamp(cores - std::min(cores, busy), 1u, threads);
    ahead.emplace(read_entry);
  }
  const auto longest = static_cast<std::int64_t>(scanner.longest_pattern());
  make_in_order_phases<RecordPiece>(
      workers, kPiecesPerThread,
      in_order(
          [&](RecordPiece& piece) {
            piece.used = 0;
            std::size_t budget = piece_starts();
            while (budget > 0) {
              if (!current) {
                if (ahead) {
                  if (!ahead->next(current)) break;
                } else {
                  ReadRecord entry;
                  if (!read_entry(entry, {})) break;
                  current = std::make_shared<GrowingRecord>();
                  current->record = std::move(entry.record);
                  current->share_before = entry.share_before;
                  current->state = {current->record->letters.size(), entry.share_after, true, false};
                }
                current_state = {};
                current_begins = true;
              }
              // The starts that can be cut: all of a whole record's; of one still
              // being read, those whose every comparison reads letters already in.
              if (!current_state.whole) {
                const std::int64_t wanted = std::max<std::int64_t>(
                    std::max<std::int64_t>(next_start, 0) + static_cast<std::int64_t>(budget) + longest - 1,
                    1);
                current_state =
                    ahead ? ahead->wait_for(*current, static_cast<std::size_t>(wanted)) : current->state;
                if (current_state.cut_short) {
                  // Its reading failed: the input ends here, with that error.
                  current.reset();
                  break;
                }
                if (current_begins)
                  next_start = scanner.first_start(static_cast<std::int64_t>(current_state.letters));
              }
              const auto letters = static_cast<std::int64_t>(current_state.letters);
              const std::int64_t end_start = std::max(
                  next_start, current_state.whole ? scanner.end_start(letters) : letters - longest + 1);
              const auto take = static_cast<std::size_t>(
                  std::min<std::int64_t>(end_start - next_start, static_cast<std::int64_t>(budget)));
              if (piece.used == piece.segments.size()) piece.segments.emplace_back();
              Segment& segment = piece.segments[piece.used++];
              segment.record = current->record;
              segment.letters = std::string_view(current->record->letters.data(), current_state.letters);
              segment.share_before = current_state.whole ? current->share_before : current_state.share;
              segment.share_after = current_state.share;
              segment.first = next_start;
              segment.count = take;
              segment.begins = current_begins;
              current_begins = false;
              next_start += static_cast<std::int64_t>(take);
              segment.ends = current_state.whole && next_start == end_start;
              budget -= std::min(budget, std::max(take, kRecordStarts));
              if (segment.ends) current.reset();
            }
            return piece.used > 0;
          },
          [&](RecordPiece& piece) {
            for (std::size_t i = 0; i < piece.used; ++i) {
              Segment& segment = piece.segments[i];
              segment.sites.clear();
              scanner.scan(segment.letters, segment.first, segment.count, segment.sites);
              segment.text.clear();
              if (format_on_workers && !segment.sites.empty()) {
                const SequenceRecord& record = *segment.record;
                RecordSites batch{record.id, segment.letters, record.seq_text,
                                  resolver.resolve(segment.letters, segment.sites, thread_scratch())};
                format->lines(batch, segment.text);
              }
            }
          },
          [&](RecordPiece& piece) {
            for (std::size_t i = 0; i < piece.used; ++i) {
              Segment& segment = piece.segments[i];
              const SequenceRecord& record = *segment.record;
              RecordSites view{record.id, segment.letters, record.seq_text, {}};
              if (segment.begins) writer->begin_record(view);
              if (format_on_workers) {
                output->write(segment.text);
              } else {
                const std::span<const LetterSite> sites = segment.sites;
                for (std::size_t at = 0; at < sites.size(); at += kSitesPerBatch) {
                  view.sites = resolver.resolve(
                      segment.letters, sites.subspan(at, std::min(kSitesPerBatch, sites.size() - at)),
                      thread_scratch());
                  writer->add_sites(view);
                }
              }
              if (segment.ends) writer->end_record(view);
              starts_written.fetch_add(segment.count, std::memory_order_relaxed);
              const std::uint64_t found =
                  sites_written.fetch_add(segment.sites.size(), std::memory_order_relaxed) +
                  segment.sites.size();
              const double within = segment.ends || segment.letters.empty()
                                        ? 1
                                        : static_cast<double>(std::max<std::int64_t>(segment.first, 0)) /
                                              static_cast<double>(segment.letters.size());
              progress.update(
                  segment.share_before < 0 || segment.share_after < 0
                      ? -1
                      : segment.share_before + (segment.share_after - segment.share_before) * within,
                  found);
              segment.record.reset();
            }
          }));
  ahead.reset();  // its reading is over, its error known
  if (read_error) std::rethrow_exception(read_error);
  writer->finish();
  progress.clear();
  output->close();
}

}  // namespace zelmor::cli

#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/errors.h"
#include "cli/letter_chunks.h"
#include "cli/motifs.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/site_writer.h"
#include "fileopen/file_buf.h"
#include "input/motif_reader.h"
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

  // letters: the record's from its place `offset` on; the sites' starts
  // are within letters.
  std::span<const FoundSite> resolve(std::string_view letters, std::int64_t offset,
                                     std::span<const LetterSite> sites, Scratch& scratch) const {
    scratch.matched.clear();
    scratch.found.clear();
    scratch.offsets.clear();
    for (const LetterSite& site : sites) {
      const std::int64_t end = site.start + static_cast<std::int64_t>(patterns_[site.pattern].size());
      const Strand strand = site.pattern % strands_ == 0 ? Strand::plus : Strand::minus;
      scratch.offsets.push_back(scratch.matched.size());
      append_matched(scratch.matched, letters, site.start, end, strand);
      const Motif& motif = motifs_[site.pattern / strands_];
      scratch.found.push_back({site.start + offset,
                               end + offset,
                               site.pattern / strands_,
                               strand,
                               site.mismatches,
                               motif.name,
                               motif.pattern,
                               {}});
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
  std::shared_ptr<SequenceRecord> take() {
    std::unique_ptr<SequenceRecord> record;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        record = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!record) record = std::make_unique<SequenceRecord>();
    return std::shared_ptr<SequenceRecord>(record.release(), [this](SequenceRecord* done) {
      std::unique_ptr<SequenceRecord> owned(done);
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(owned));
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<SequenceRecord>> free_;
};

// A record read whole, with the share of the inputs read before and after it.
struct ReadRecord {
  std::shared_ptr<SequenceRecord> record;
  double share_before = 0, share_after = 0;
};

// A start's comparisons read a pattern's letters at most, which lie within
// one run of a streamed record.
static_assert(kRunOverlap + 1 >= kMaxPatternLetters);

// A record as the pipeline sees it, whole or still being read.
struct GrowingRecord {
  // Set before the pipeline has the record.
  std::string id;
  std::shared_ptr<const SequenceRecord> whole;  // a record read whole: its .seq text for the display
  double share_before = 0;
  // Guarded by RecordsAhead's mutex while the record is read.
  std::deque<LetterRun> runs;  // never empty
  std::int64_t letters = 0;    // in so far
  double share = 0;            // of the inputs read with them
  bool read = false;           // the record is read
  bool cut_short = false;      // its reading failed: no more letters come
};

// How far one run of a record is read, as the pipeline cuts it.
struct RunState {
  LetterRun run;
  std::int64_t letters = 0;  // of the record so far
  double share = 0;
  bool last = false;  // no run follows it (so far)
  bool read = false;  // the record is read: with last, the run ends it
  bool cut_short = false;
};

RunState run_state(const GrowingRecord& record, std::size_t run) {
  return {record.runs[run], record.letters,  record.share, run + 1 == record.runs.size(),
          record.read,      record.cut_short};
}

std::shared_ptr<GrowingRecord> whole_record(ReadRecord entry) {
  auto record = std::make_shared<GrowingRecord>();
  record->id = entry.record->id;
  const Letters& letters = entry.record->letters;
  record->runs.push_back({entry.record, letters.data(), 0, letters.size()});
  record->letters = static_cast<std::int64_t>(letters.size());
  record->share_before = entry.share_before;
  record->share = entry.share_after;
  record->read = true;
  record->whole = std::move(entry.record);
  return record;
}

// Thrown through the reading when the records are no longer wanted.
struct ReadingStopped {};

// Reads the records on a thread of its own, ahead of the pipeline, so that
// parsing (and waiting on inflation) goes on beside the scan instead of in
// the pipeline's one preparing step, whose turn every worker waits for.
// Records are read either whole or as a stream of letter runs: a streamed
// record is handed over as soon as its reading begins and told a buffer
// of the input at a time, so that its pieces are scanned while the rest of
// it is read (the scan starts a buffer after the input does and ends a
// buffer after it), its letters go into chunks used again once the pieces
// that read them are written, and the reading stays at most kLeadLetters
// ahead of the pieces cut. Whole records are read while those not yet taken
// hold fewer than a few million letters, so that the pipeline seldom waits,
// and a longer record is the only one read ahead.
class RecordsAhead {
 public:
  // Reads a record whole; false at the end of the input.
  using ReadWhole = std::function<bool(ReadRecord&)>;
  // Reads a record into the sink; false at the end of the input.
  using ReadStream = std::function<bool(LetterSink&, double& share)>;

  // What read throws (it catches the input's own errors; this is memory
  // running out) ends the records there and is thrown again by next.
  // at_end: called on the reading thread once the end is told.
  RecordsAhead(ReadWhole read, std::function<void()> at_end)
      : read_whole_(std::move(read)), at_end_(std::move(at_end)) {
    thread_ = std::thread([this] { run(); });
  }
  // share: of the inputs read so far, asked on the reading thread.
  RecordsAhead(ReadStream read, std::function<double()> share, LetterChunks& chunks,
               std::function<void()> at_end)
      : read_stream_(std::move(read)),
        share_(std::move(share)),
        chunks_(&chunks),
        at_end_(std::move(at_end)) {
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

  // How far run `run` of `record` is read, once it holds the record's
  // letters up to `letters`, or will not. cut: the letters before the
  // pieces' next start, over all the records, which sets how far the
  // reading may go on.
  RunState wait_for(const GrowingRecord& record, std::size_t run, std::int64_t letters, std::uint64_t cut) {
    std::unique_lock lock(mutex_);
    if (cut > cut_) {
      cut_ = cut;
      if (lead_waits_) changed_.notify_all();
    }
    changed_.wait(lock, [&] {
      return record.runs[run].from + static_cast<std::int64_t>(record.runs[run].size) >= letters ||
             run + 1 < record.runs.size() || record.read || record.cut_short;
    });
    return run_state(record, run);
  }

  // The pipeline is done with the runs before `run` of `record`.
  void pass(GrowingRecord& record, std::size_t run) {
    std::lock_guard lock(mutex_);
    record.runs[run - 1].keep.reset();
  }

 private:
  static constexpr std::size_t kAheadLetters = std::size_t{8} << 20;
  static constexpr std::uint64_t kLeadLetters = std::uint64_t{4} << 20;
  static constexpr std::size_t kAheadRecords = std::size_t{1} << 16;

  bool room() const {
    if (ready_.size() >= kAheadRecords) return false;
    if (read_stream_) return true;
    std::size_t letters = 0;
    for (const auto& entry : ready_) letters += static_cast<std::size_t>(entry->letters);
    return letters < kAheadLetters;
  }

  // Takes a streamed record's letters into chunks as they come in, and
  // tells the pipeline.
  class Sink : public LetterSink {
   public:
    explicit Sink(RecordsAhead& ahead) : ahead_(ahead), writer_(*ahead.chunks_) {}

    // The record being read, once begun.
    std::shared_ptr<GrowingRecord> record;
    double share_before = 0;

    void begin(std::string_view id) override {
      auto begun = std::make_shared<GrowingRecord>();
      begun->id = id;
      begun->share_before = share_before;
      begun->runs.push_back(writer_.begin());
      {
        std::lock_guard lock(ahead_.mutex_);
        ahead_.ready_.push_back(begun);
      }
      ahead_.changed_.notify_all();
      record = std::move(begun);
    }

    char* room(std::size_t& size) override {
      std::unique_lock lock(ahead_.mutex_);
      ahead_.lead_waits_ = true;
      ahead_.changed_.wait(lock,
                           [this] { return ahead_.stop_ || ahead_.read_ < ahead_.cut_ + kLeadLetters; });
      ahead_.lead_waits_ = false;
      if (ahead_.stop_) throw ReadingStopped();
      lock.unlock();
      std::optional<LetterRun> added;
      char* to = writer_.room(size, added);
      if (added) {
        lock.lock();
        record->runs.push_back(std::move(*added));
        lock.unlock();
        ahead_.changed_.notify_all();
      }
      return to;
    }

    void wrote(std::size_t letters) override {
      writer_.wrote(letters);
      const double share = ahead_.share_();
      {
        std::lock_guard lock(ahead_.mutex_);
        record->runs.back().size += letters;
        record->letters += static_cast<std::int64_t>(letters);
        record->share = share;
        ahead_.read_ += letters;
      }
      ahead_.changed_.notify_all();
    }

   private:
    RecordsAhead& ahead_;
    RunWriter writer_;
  };

  void run() {
    std::optional<Sink> sink;
    if (read_stream_) sink.emplace(*this);
    double share = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || room(); });
        if (stop_) return;
      }
      std::shared_ptr<GrowingRecord> whole;
      bool more = false;
      std::exception_ptr error;
      try {
        if (read_stream_) {
          sink->share_before = share;
          sink->record.reset();
          more = read_stream_(*sink, share);
        } else {
          ReadRecord entry;
          more = read_whole_(entry);
          if (more) whole = whole_record(std::move(entry));
        }
      } catch (const ReadingStopped&) {
        return;
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        error_ = error;
        if (whole) ready_.push_back(std::move(whole));
        if (sink && sink->record) {
          if (more) {
            sink->record->read = true;
            sink->record->share = share;
          } else {
            sink->record->cut_short = true;
          }
        }
        ended_ = !more;
      }
      changed_.notify_all();
      if (!more) {
        if (chunks_) chunks_->finish();
        at_end_();
        return;
      }
    }
  }

  ReadWhole read_whole_;
  ReadStream read_stream_;
  std::function<double()> share_;
  LetterChunks* chunks_ = nullptr;
  std::function<void()> at_end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<GrowingRecord>> ready_;
  std::exception_ptr error_;
  bool ended_ = false, stop_ = false;
  std::uint64_t read_ = 0, cut_ = 0;  // letters read, and before the pieces' next start
  bool lead_waits_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// A piece of work is a run of segments: stretches of starts of one record
// or more, in input order.
struct Segment {
  std::shared_ptr<const GrowingRecord> record;  // held until the segment is written
  std::shared_ptr<const void> keep;             // what holds its letters
  std::string_view letters;                     // a run of the record's letters, as far as read when cut
  std::int64_t offset = 0;                      // the record's place of letters[0]
  double share_before = 0, share_after = 0;     // of the inputs read, around the record
  std::int64_t first = 0;                       // the segment's first start, within letters
  std::size_t count = 0;                        // its starts
  bool begins = false, ends = false;            // the record's first and last segment
  std::vector<LetterSite> sites;                // within letters
  std::string text;                             // for a line format, the lines of these sites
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
// Letter chunks kept made ahead of the reading thread's need.
constexpr std::size_t kSpareChunks = 2;

// For a run on several threads, before any starts. Every change to the
// address space (a thread's own malloc arena made or grown, a heap grown a
// little at a time) holds up every thread that takes a page fault
// meanwhile, and on all cores the inflating and scanning threads fault
// often: one arena, grown in large steps (pages not used are never
// touched), measured some 10-20% faster there. Buffers of up to 64 MB
// (the inflaters' and the pieces') come from that arena too and stay in
// it once freed, for the next to reuse pages already touched instead of
// having fresh ones mapped and cleared: 4-6% faster on all cores on a
// gzip file, and no higher peak. On one thread the large steps only kept
// freed memory: its peak rose by a third.
void tune_allocator_for_threads() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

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
  if (threads > 1) tune_allocator_for_threads();

  Progress progress(!settings.quiet && isatty(STDERR_FILENO));
  std::unique_ptr<SiteWriter> writer;
  // The scan's threads that wait for the cores the reading keeps busy (set
  // with the workers); before the source, whose threads let them in.
  std::optional<StandbyThreads> standby;
  // The records of every input in turn, with the share of the inputs read.
  std::size_t next_input = 0;
  std::unique_ptr<SequenceSource> source;
  double share_before = 0, share_after = 0;
  const auto share = [&] {
    const double in_file = source->share_read();
    if (in_file < 0) return -1.0;  // a pipe: its size is not known
    return (static_cast<double>(next_input - 1) + in_file) / static_cast<double>(inputs.size());
  };
  // Once the last input's busy threads end, as many of the scan's threads
  // take their cores.
  const auto watch_last_input = [&] {
    if (standby && source && next_input == inputs.size())
      source->when_busy_threads_end([&standby, busy = source->busy_threads()] { standby->let_in(busy); });
  };
  const auto open_next = [&] {
    source = std::make_unique<SequenceSource>(inputs[next_input++], settings.input_format, threads);
    watch_last_input();
    if (!writer) {
      // A lone .seq file's display is the interactive programs' output file.
      writer_settings.name_records = inputs.size() > 1 || source->format() != InputFormat::seq;
      writer = format->make(*output, writer_settings, *format);
    }
  };
  // The next record of the inputs in turn, read by `read` (one of
  // SequenceSource's next).
  const auto next_record = [&](const auto& read) {
    for (;;) {
      if (source && read(*source)) {
        share_before = share_after;
        share_after = share();
        return true;
      }
      // Its records are read: its threads and memory go now, on the thread
      // that read it, while the scan of the last records goes on; those of
      // the last input once the end is told (end_reading), since the last
      // pieces wait for it.
      if (next_input == inputs.size()) return false;
      source.reset();
      open_next();
    }
  };
  const auto end_reading = [&] {
    // First: closing the source takes a while (its threads joined, its
    // buffers given back), and the reading's cores are free meanwhile.
    if (standby) standby->let_all_in();
    source.reset();
  };
  // A file that cannot be read ends the input there: what came before it is
  // scanned and written, then its error ends the run.
  std::exception_ptr read_error;
  const auto read_or_end = [&](const auto& read) {
    if (read_error) return false;
    try {
      return next_record(read);
    } catch (const ReadingStopped&) {
      throw;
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
  // Before the records, which go back to them.
  RecordPool pool;
  LetterChunks chunks(threads > 1 && format_on_workers ? kSpareChunks : 0);
  // The record being cut into pieces, the run being cut and the next start.
  std::shared_ptr<GrowingRecord> current;
  std::size_t current_run = 0;
  std::int64_t next_start = 0;
  bool current_begins = false;
  std::uint64_t letters_cut = 0;  // of the records cut whole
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
  const auto read_whole = [&](ReadRecord& entry) {
    entry.record = pool.take();
    entry.share_before = share_after;
    if (!read_or_end([&](SequenceSource& from) { return from.next(*entry.record); })) return false;
    entry.share_before = share_before;
    entry.share_after = share_after;
    return true;
  };
  // On one thread the reading is done in turn, as everything else. On
  // several, the scan's workers leave a core to each thread of the reading
  // that is busy all through it (the records' own, and those its source
  // keeps busy) where together they would be more than the cores: a
  // reading thread held up by a worker holds up every worker after it.
  // Those cores' share of the scan's threads stands by meanwhile, and takes
  // them as the reading of the last input ends: once its source's busy
  // threads end, and all of them once its records are read. So the first
  // input is opened before they start. A line format's pieces
  // need only their own letters, so its records are streamed.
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
    const unsigned usable = std::min(threads, cores);
    standby.emplace(usable - std::min(workers, usable));
    watch_last_input();
    if (format_on_workers) {
      ahead.emplace(
          [&](LetterSink& sink, double& share_now) {
            const bool more = read_or_end([&](SequenceSource& from) { return from.next(sink); });
            share_now = share_after;
            return more;
          },
          [&] { return share(); }, chunks, end_reading);
    } else {
      ahead.emplace(read_whole, end_reading);
    }
  }
  const auto longest = static_cast<std::int64_t>(scanner.longest_pattern());
  std::string id_scratch;  // the writing's own
  make_in_order_phases<RecordPiece>(
      workers, kPiecesPerThread, standby ? &*standby : nullptr,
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
                  if (!read_whole(entry)) break;
                  current = whole_record(std::move(entry));
                }
                current_run = 0;
                current_begins = true;
              }
              // How far the run is read: enough for the budget's starts, or
              // all there will be.
              const std::int64_t wanted = std::max<std::int64_t>(
                  std::max<std::int64_t>(next_start, 0) + static_cast<std::int64_t>(budget) + longest - 1, 1);
              const RunState state =
                  ahead ? ahead->wait_for(*current, current_run, wanted,
                                          letters_cut + static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                            current_begins ? 0 : next_start, 0)))
                        : run_state(*current, current_run);
              if (state.cut_short) {
                // Its reading failed: the input ends here, with that error.
                current.reset();
                break;
              }
              if (current_begins) next_start = scanner.first_start(state.letters);
              // The starts that can be cut from the run: all those left of a
              // record read, if the run ends it; else those whose every
              // comparison reads letters of the run already in.
              const bool record_end = state.read && state.last;
              const std::int64_t run_end = state.run.from + static_cast<std::int64_t>(state.run.size);
              const std::int64_t end_start =
                  std::max(next_start, record_end ? scanner.end_start(state.letters) : run_end - longest + 1);
              const auto take = static_cast<std::size_t>(
                  std::min<std::int64_t>(end_start - next_start, static_cast<std::int64_t>(budget)));
              if (take == 0 && !record_end) {
                if (!state.last) {
                  // On to the next run, which holds these starts' letters.
                  ++current_run;
                  ahead->pass(*current, current_run);
                }
                continue;
              }
              if (piece.used == piece.segments.size()) piece.segments.emplace_back();
              Segment& segment = piece.segments[piece.used++];
              segment.record = current;
              segment.keep = state.run.keep;
              segment.letters = std::string_view(state.run.letters, state.run.size);
              segment.offset = state.run.from;
              segment.share_before = state.read ? current->share_before : state.share;
              segment.share_after = state.share;
              segment.first = next_start - state.run.from;
              segment.count = take;
              segment.begins = current_begins;
              current_begins = false;
              next_start += static_cast<std::int64_t>(take);
              segment.ends = record_end && next_start == end_start;
              budget -= std::min(budget, std::max(take, kRecordStarts));
              if (segment.ends) {
                letters_cut += static_cast<std::uint64_t>(state.letters);
                current.reset();
              }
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
                RecordSites batch{
                    segment.record->id,
                    segment.letters,
                    segment.offset,
                    {},
                    resolver.resolve(segment.letters, segment.offset, segment.sites, thread_scratch())};
                format->lines(batch, line_ids_for(batch.id), segment.text);
              }
            }
          },
          [&](RecordPiece& piece) {
            for (std::size_t i = 0; i < piece.used; ++i) {
              Segment& segment = piece.segments[i];
              const GrowingRecord& record = *segment.record;
              RecordSites view{record.id,
                               segment.letters,
                               segment.offset,
                               record.whole ? std::string_view(record.whole->seq_text) : std::string_view(),
                               {}};
              if (segment.begins) writer->begin_record(view);
              if (format_on_workers) {
                write_lines(*output, *format, record.id, segment.text, id_scratch);
              } else {
                const std::span<const LetterSite> sites = segment.sites;
                for (std::size_t at = 0; at < sites.size(); at += kSitesPerBatch) {
                  view.sites = resolver.resolve(
                      segment.letters, segment.offset,
                      sites.subspan(at, std::min(kSitesPerBatch, sites.size() - at)), thread_scratch());
                  writer->add_sites(view);
                }
              }
              if (segment.ends) writer->end_record(view);
              starts_written.fetch_add(segment.count, std::memory_order_relaxed);
              const std::uint64_t found =
                  sites_written.fetch_add(segment.sites.size(), std::memory_order_relaxed) +
                  segment.sites.size();
              const double record_letters =
                  static_cast<double>(segment.offset) + static_cast<double>(segment.letters.size());
              const double within =
                  segment.ends || record_letters <= 0
                      ? 1
                      : static_cast<double>(std::max<std::int64_t>(segment.offset + segment.first, 0)) /
                            record_letters;
              progress.update(
                  segment.share_before < 0 || segment.share_after < 0
                      ? -1
                      : segment.share_before + (segment.share_after - segment.share_before) * within,
                  found);
              segment.record.reset();
              segment.keep.reset();
            }
          }));
  ahead.reset();  // its reading is over, its error known
  end_reading();  // on one thread, or where the reading was stopped short
  if (read_error) std::rethrow_exception(read_error);
  writer->finish();
  progress.clear();
  output->close();
}

}  // namespace zelmor::cli

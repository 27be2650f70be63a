#include "cli/cli_main.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <new>

// g++ tells an AddressSanitizer build by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define ZELMOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELMOR_ADDRESS_SANITIZER 1
#endif
#endif

#include <CLI/CLI.hpp>

#include "cli/check_command.h"
#include "cli/errors.h"
#include "cli/scan_command.h"
#include "cli/site_writer.h"
#include "parallel/tasks.h"

#ifndef ZELMOR_VERSION
#define ZELMOR_VERSION "unknown"
#endif

namespace zelmor::cli {

namespace {

std::string format_help() {
  std::string text = "output format:";
  for (const OutputFormat& format : output_formats()) {
    text += "\n  ";
    text += format.name;
    text += ": ";
    text += format.summary;
  }
  return text;
}

// Threads with stacks of 1 MB rather than the 8 MB of the usual stack
// limit: on all cores a scan starts and ends some twenty threads (the bgzip
// reader one per run of blocks), and the C library keeps only 40 MB of
// stacks for reuse, so most larger ones were mapped afresh and unmapped at
// their end, each time holding up every core the process runs on. No
// thread of the scan keeps more than about 100 KB on its stack (its largest
// are reading buffers of 64 KB). AddressSanitizer's stack frames are
// larger: there the default stays.
void use_small_thread_stacks() {
#if defined(__GLIBC__) && !defined(ZELMOR_ADDRESS_SANITIZER)
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, std::size_t{1} << 20) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
#endif
}

}  // namespace

int cli_main(int argc, char** argv) {
  // A reader that goes away is a write error, reported, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  use_small_thread_stacks();

  CLI::App app{"zelmor: find short nucleotide motifs in sequences, allowing mismatches", "zelmor"};
  app.set_version_flag("--version", std::string("zelmor ") + ZELMOR_VERSION);
  app.require_subcommand(1);
  app.footer("Run `zelmor SUBCOMMAND --help` for the options of each; `man zelmor` for more.");

  ScanSettings scan;
  std::string strand = "plus";
  std::string input_format = "auto";
  CLI::App* scan_app = app.add_subcommand("scan",
                                          "scan sequences for motif sites and write them as TSV, BED, "
                                          "GFF3 or the interactive programs' display");
  scan_app->add_option("-M,--motifs", scan.motif_file, "motif file in the .mtf format");
  scan_app->add_option("-p,--pattern", scan.pattern_options, "a motif NAME=PATTERN (repeatable)")
      ->allow_extra_args(false);
  scan_app->add_option("-m,--mismatches", scan.mismatches, "mismatches allowed, 0 to 2")
      ->check(CLI::Range(0, 2))
      ->capture_default_str();
  scan_app->add_option("-s,--strand", strand, "plus, or both: also the reverse complement of each motif")
      ->check(CLI::IsMember({"plus", "both"}))
      ->capture_default_str();
  scan_app->add_flag("--iupac", scan.iupac,
                     "pattern letters R Y S W K M B D H V match their nucleotide sets");
  scan_app->add_flag("--overhang", scan.overhang, "also sites that hang off either end of a sequence");
  std::vector<std::string> format_names;
  for (const OutputFormat& format : output_formats()) format_names.emplace_back(format.name);
  scan_app->add_option("-f,--format", scan.format, format_help())
      ->check(CLI::IsMember(format_names))
      ->capture_default_str();
  scan_app->add_option("-o,--output", scan.output, "output file [standard output]");
  scan_app->add_flag("--display-only", scan.display_only,
                     "deg: the graphical display without the position list");
  scan_app
      ->add_option("--input-format", input_format,
                   "auto, fasta, fastq or seq (the interactive programs' format)")
      ->check(CLI::IsMember({"auto", "fasta", "fastq", "seq"}))
      ->capture_default_str();
  std::string threads_default = std::to_string(available_threads());
  scan_app
      ->add_option("-j,--threads", scan.threads,
                   "threads [" + threads_default + ": the CPUs this process may use]")
      ->check(CLI::Range(1u, 4096u));
  scan_app->add_flag("-q,--quiet", scan.quiet, "no progress bar on a terminal");
  scan_app->add_option("SEQUENCE", scan.inputs,
                       "FASTA, FASTQ or .seq files, plain, gzip or bgzip [-: standard input]");

  std::vector<std::string> check_files;
  CLI::App* check_app = app.add_subcommand("check",
                                           "point out what makes an interactive run silently wrong in "
                                           ".mtf and .seq files");
  check_app->add_option("FILE", check_files, "motif (.mtf) or sequence (.seq) files")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "zelmor: " << e.what() << "\nRun `zelmor --help` for the options.\n";
    return kExitUsage;
  }

  try {
    if (*check_app) {
      const int status = run_check(check_files, std::cout, std::cerr);
      std::cout.flush();
      if (!std::cout) {
        std::cerr << "zelmor: standard output: write error\n";
        return kExitFailure;
      }
      return status;
    }
    scan.both_strands = strand == "both";
    for (int i = 0; i < argc; ++i) {
      if (i > 0) scan.command_line += ' ';
      scan.command_line += i == 0 ? std::string("zelmor") : std::string(argv[i]);
    }
    scan.input_format = input_format == "fasta"   ? InputFormat::fasta
                        : input_format == "fastq" ? InputFormat::fastq
                        : input_format == "seq"   ? InputFormat::seq
                                                  : InputFormat::automatic;
    run_scan(scan);
    return kExitSuccess;
  } catch (const CliError& e) {
    std::cerr << error_line(e);
    return e.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "zelmor: out of memory\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "zelmor: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace zelmor::cli

// corvane-cli: the command line of Corvane.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "AlignCommand.h"
#include "FinishCommand.h"
#include "InfoCommand.h"
#include "MasterCommand.h"
#include "ProcessCommand.h"
#include "RunCommand.h"
#include "StackCommand.h"
#include "WaveletCommand.h"

namespace {

// Writes the whole help text with one fputs to the stream given: stdout when help was asked for,
// stderr when the arguments were wrong or the command is unknown.
void PrintUsage(std::FILE* f) {
    // Adjacent literals join into one string at compile time, so each entry's continuation lines
    // only need the deep indent to line up under its description. Two entries, stacking on an
    // enlarged grid and calibration and colour, are not commands: they describe options shared by
    // the commands they name. --version and --help are listed as commands, although main handles
    // them before any command runs.
    std::fputs(
        "usage: corvane-cli COMMAND [ARGS]\n"
        "\n"
        "commands:\n"
        "  process INPUT... [-o DIR] [options]\n"
        "                   the whole job for each video, SER file or folder of pictures: align on an\n"
        "                   automatic feature, keep the best 10 %, optimise, stack, sharpen and save\n"
        "                   NAME_stack and NAME_sharpened (options: --keep-percent P, --lowest-quality PCT,\n"
        "                   --box N, --feature X,Y|auto|gravity, --optimize fast|exhaustive:S|off,\n"
        "                   --reference N, --scheme/--weights/--linear/--dyadic/--denoise,\n"
        "                   --format png16|tif|fit|bmp|jpg, --sigma K, --quiet; --save-project FILE\n"
        "                   saves the registration as FILE.C5P and FILE.C5D)\n"
        "  info PATH...     select the files as a frame source and print kind, frame count,\n"
        "                   frame size and colour mode\n"
        "  align SOURCE... (--feature X,Y | --gravity) [--box 32|64|128|256|512] [--quality METHOD]\n"
        "                   [--subpixel]: align every frame on the feature (default box 128, quality\n"
        "                   Gradient2) and print frame,dx,dy,peak,difference,quality,rank,excluded,sx,sy\n"
        "                   as CSV; sx, sy are the shifts with their sub-pixel fraction (--subpixel)\n"
        "  align SOURCE... --points auto|matrix:SPACING|matrix:NXxNY|estimate:N|FILE.cap [--point-box 32|64|128|256]\n"
        "                   [--points-track master|own] [--points-once] [--points-square] [--max-drift N]\n"
        "                   align every frame at many alignment points placed on the first frame\n"
        "                   (auto: on its detail, never on black sky; matrix: a grid SPACING pixels\n"
        "                   apart; estimate: the N strongest details) with boxes of --point-box\n"
        "                   (default 64) and print frame,point,x,y,dx,dy,quality,difference,peak,excluded;\n"
        "                   each point's box is read where the master point (point 1) moved in the\n"
        "                   same frame (--points-track own: where the point was in the frame before),\n"
        "                   with its edges tapered (--points-square: not) and read a second time where\n"
        "                   the point was found (--points-once: not); a point more than --max-drift\n"
        "                   pixels (default 8, 200: no limit) from the master's shift takes the master's\n"
        "  rank SOURCE... (same options) [--lowest-quality PCT]\n"
        "                   align, then print the frames in rank order and where the limit falls\n"
        "                   at PCT % of the best quality (default 80)\n"
        "  stack SOURCE... (--feature X,Y | --gravity | --project FILE) (--keep N | --keep-percent P) -o OUT\n"
        "                   [--box N] [--quality METHOD]: align, keep the best frames, stack and\n"
        "                   save (OUT: .png 16-bit, .tif 16-bit, .fit 32-bit float, .fitc, .bmp, .jpg);\n"
        "                   with any sharpening option below, OUT is the sharpened result; --subpixel\n"
        "                   aligns and stacks at sub-pixel shifts; --sigma K stacks in two passes and\n"
        "                   leaves out every sample more than K standard deviations (0.01..8) from its\n"
        "                   pixel's mean; --events searches the sigma stack for bright samples it left\n"
        "                   out (K, at least 2, or 2) inside the frame less 10 pixels, writes them to\n"
        "                   OUT.CEL and prints one line per event: frame,x,y,value,high\n"
        "                   --registered-video FILE.avi writes every frame not left out, cut around its\n"
        "                   aligned position (--registered-size box: the align box, max: the area all\n"
        "                   frames share), uncompressed or with --codec FFV1|HFYU|ULRG|MJPG; FILE.bmp\n"
        "                   writes FILE00000.bmp, FILE00001.bmp, ... instead; --integrated-video FILE.avi\n"
        "                   --integrate N writes a video of stacks of N neighbouring stacked frames\n"
        "                   (--integrate-method average: one per frame, moving; compressed: one per N)\n"
        "                   --project FILE stacks from a saved registration (process --save-project)\n"
        "                   of the same SOURCE without aligning again\n"
        "  wavelets STACK.png|fit (--scheme FILE.cwv | --weights w1,...,w6) [--linear STEP,INC | --dyadic]\n"
        "                   [--denoise PCT] -o OUT: sharpen a stacked image with the six wavelet\n"
        "                   layers over the whole image and save it (OUT: .png 16-bit, .tif, .fit, .bmp, .jpg)\n"
        "  finish STACK.png|tif|fit -o OUT [--rgb-align auto|RX,RY,BX,BY] [--gamma G | --curve FILE.cgs]\n"
        "                   [--saturation S] [--rotate DEG] [--flip h|v|hv] [--crop X,Y,W,H] [--resize F]:\n"
        "                   the stack through the final processing: the red and blue channels\n"
        "                   aligned on green (auto: estimated to a fraction of a pixel around the\n"
        "                   image's centre, and printed as red RX,RY blue BX,BY; by hand: the shifts\n"
        "                   in pixels, positive where the channel lies right of or below green), the\n"
        "                   tone, saturation (-50..50), a turn (quarter turns exact and swapping the\n"
        "                   sides; other angles about the centre), flips, a crop and a resize (Lanczos)\n"
        "  stacking on an enlarged grid, on stack and process: --drizzle F (1..3: each pixel dropped,\n"
        "                   shrunk to --pixfrac P percent, default 50, at its sub-pixel shift) or\n"
        "                   --resample F (1..4: each frame enlarged first)\n"
        "  master-dark FRAMES... -o DARK.fit|fitc|png|bmp [--debayer PATTERN|off]\n"
        "                   stack dark frames without alignment into a master dark (FITS: the exact\n"
        "                   mean, grey; .png/.bmp: 8 bits, colour)\n"
        "  master-flat FRAMES... [--dark DARK] -o FLAT.fit|fitc|png|bmp [--debayer PATTERN|off]\n"
        "                   the same for flat frames, the dark subtracted from each\n"
        "  calibration and colour, on align, rank, stack, process, run and master-flat:\n"
        "                   --dark FILE (subtracted from every frame; from the mosaic when debayering),\n"
        "                   --flat FILE (divided out), --bias LEVEL (subtracted in the align box),\n"
        "                   --debayer RGGB|GRBG|GBRG|BGGR|off (colour from a Bayer mosaic)\n"
        "  run FILE.c5b|FILE.cco [--quiet]\n"
        "                   replay a batch file (SELECT, ALIGN, LIMIT, STACK, SAVESTACK, ...) without\n"
        "                   dialogs; ALIGN takes the centre of gravity as the feature; a .cco argument\n"
        "                   list runs the batch file named on its first line\n"
        "  --version        print the version\n"
        "  --help           print this text\n",
        f);
}

}  // namespace

// Dispatches on the first word and hands every later word to that command as args. Statuses: 0 for
// success, 2 for no command, an unknown command or a command's own usage error, and 1 for a
// std::exception escaping a command; otherwise each Run function's own return value is passed
// through unchanged.
int main(int argc, char** argv) {
    // With no command at all the usage goes to stderr and the status is 2, since nothing was asked
    // for.
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    // With only a command word, argc is 2 and the range is empty, so args is empty; each command
    // decides whether that is allowed.
    std::vector<std::string> args(argv + 2, argv + argc);
    // The try covers every command. An exception derived from std::exception becomes a single
    // "corvane-cli: " line and status 1, while exceptions of other types are not caught here.
    try {
        // All three spellings print to stdout and return 0, because the text was requested rather
        // than shown as an error.
        if (command == "--help" || command == "-h" || command == "help") {
            PrintUsage(stdout);
            return 0;
        }
        if (command == "--version") {
            // Prints the same version macro that AboutPage::BuildText shows in the window.
            std::printf("corvane-cli %s\n", CORVANE_VERSION);
            return 0;
        }
        // info checks for an empty list here, before RunInfo is called; the other commands receive
        // even an empty args and check their own arguments.
        if (command == "info") {
            if (args.empty()) {
                std::fputs("corvane-cli info: name at least one file\n", stderr);
                return 2;
            }
            return corvane::RunInfo(args, stdout, stderr);
        }
        // Each command parses its own args. stdout and stderr are passed in so results (CSV rows,
        // file lists) can be kept apart from messages; the wavelets command, for example, prints
        // written files on out and its summary on err.
        if (command == "align") return corvane::RunAlign(args, stdout, stderr);
        if (command == "rank") return corvane::RunRank(args, stdout, stderr);
        if (command == "stack") return corvane::RunStack(args, stdout, stderr);
        if (command == "process") return corvane::RunProcess(args, stdout, stderr);
        if (command == "wavelets") return corvane::RunWavelets(args, stdout, stderr);
        if (command == "finish") return corvane::RunFinish(args, stdout, stderr);
        if (command == "run") return corvane::RunBatch(args, stdout, stderr);
        // Both master commands share RunMaster, which receives the command word to tell a dark
        // from a flat.
        if (command == "master-dark" || command == "master-flat") return corvane::RunMaster(command, args, stdout, stderr);
    } catch (const std::exception& e) {
        // e.what() is printed as it stands after the program's prefix, with no usage text, since
        // the arguments themselves were accepted.
        std::fprintf(stderr, "corvane-cli: %s\n", e.what());
        return 1;
    }
    // Reached only when no branch matched, including an option such as "-o" given in the command's
    // place; it prints the word in quotes so stray spaces show.
    std::fprintf(stderr, "corvane-cli: unknown command '%s'\n", command.c_str());
    PrintUsage(stderr);
    return 2;
}

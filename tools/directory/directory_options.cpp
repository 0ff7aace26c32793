/*
 * Turns the arguments after the program name into TDirectoryOptions and writes the usage text.
 * Every option except --help takes the next argument as its value. Numbers go through ParseNumber,
 * each with its own ceiling, and --priority values go through ParsePriorityEntry and are appended
 * in the order given. The first bad argument ends the parse with a message in error.
 * DirectoryUsage puts the console's command help inside the option text.
 */
#include "tools/directory/directory_options.h"

#include <charconv>

#include "tools/directory/directory_console.h"

namespace {

// Accepts only a text that from_chars reads to its very end, with a value no greater than maximum:
// "70000" against 0xFFFF fails, "12x" fails because the end is short, and "" fails with an error;
// value is left untouched whenever the parse fails.
bool ParseNumber(const std::string& text, uint32_t maximum, uint32_t& value) {
    uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed > maximum) return false;
    value = parsed;
    return true;
}

}  // namespace

bool ParseDirectoryOptions(const std::vector<std::string>& arguments, TDirectoryOptions& options,
                           std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Parsing goes on after --help, so an error later on the line still fails the whole parse.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        // A last argument with no value after it: a word starting with "--" is reported as needing
        // a value and anything else as unexpected, e.g. ["--port"] gives "--port needs a value"
        // and ["x"] gives "unexpected argument x".
        if (i + 1 >= arguments.size()) {
            error = argument.rfind("--", 0) == 0 ? argument + " needs a value"
                                                 : "unexpected argument " + argument;
            return false;
        }
        // The value is taken before the option's name is checked, so an unknown option also
        // consumes the next word: ["x", "y"] reports "unknown option x".
        const std::string& value = arguments[++i];
        uint32_t number = 0;
        // A known option whose value fails ParseNumber matches none of the branches and reaches
        // the final else, e.g. --port 70000 gives "bad value for --port: 70000".
        if (argument == "--port" && ParseNumber(value, 0xFFFF, number)) {
            options.server.port = static_cast<WORD>(number);
        } else if (argument == "--seed-entities" && ParseNumber(value, 0xFFFF, number)) {
            options.seedEntities = number;
        } else if (argument == "--datagram-wait-ms" && ParseNumber(value, 60000, number)) {
            options.server.testDatagramWaitMs = number;
        } else if (argument == "--send-timeout-ms" && ParseNumber(value, 600000, number) && number > 0) {
            options.server.sendTimeoutMs = number;
        } else if (argument == "--priority") {
            TPriorityListMember entry;
            if (!ParsePriorityEntry(value, entry)) {
                error = "--priority takes NAME=HOST:PORT, not " + value;
                return false;
            }
            // Entries keep their command-line order, which MakePriorityList turns into priorities
            // 0, 1, 2 and so on.
            options.priorityList.push_back(entry);
        } else {
            // The four numeric options get a message about their value, and every other name gets
            // "unknown option".
            error = argument == "--port" || argument == "--seed-entities" ||
                            argument == "--datagram-wait-ms" || argument == "--send-timeout-ms"
                        ? "bad value for " + argument + ": " + value
                        : "unknown option " + argument;
            return false;
        }
    }
    return true;
}

// The console's Help text goes between the option list and the exit codes, so the usage also lists
// the commands that standard input takes.
std::string DirectoryUsage(const std::string& program) {
    return "usage: " + program +
           " [--port N] [--seed-entities N] [--priority NAME=HOST:PORT]... [--datagram-wait-ms MS]\n"
           "       [--send-timeout-ms MS]\n"
           "\n"
           "Plays the remote directory for the fail-over module over its network protocol on 127.0.0.1:\n"
           "answers the hello and the connection test, serves the directory methods from entities held in\n"
           "memory, and calls registered applications back when the entities change.\n"
           "\n"
           "  --port N               the port to listen on (default 5001; 0: one the system picks)\n"
           "  --seed-entities N      start with N sites, {5EED0001-0000-0000-0000-000000000000} and on\n"
           "  --priority NAME=HOST:PORT  an entry of the fail-over group's priority list, primary first\n"
           "                         (repeat for each member; the module reaches each over this protocol)\n"
           "  --datagram-wait-ms MS  how long the connection test waits for each datagram (default 200)\n"
           "  --send-timeout-ms MS   how long an application may take nothing of what waits for it,\n"
           "                         past the time what it took before keeps a 2 KB/s reader busy\n"
           "                         (default 15000)\n"
           "  --help                 this text\n"
           "\n"
           "Logs go to standard output, one line per connection event and per method. Standard input takes\n"
           "one command a line:\n" +
           std::string(TDirectoryConsole::Help()) +
           "\n\nExit codes: 0 after quit or the end of standard input, 1 when the port cannot be had, 2 for "
           "a "
           "wrong command line.\n";
}

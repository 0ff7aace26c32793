/*
 * Turns the arguments after the program name into Options in one pass from left to right, and
 * gives the help text. Flags may come in any order. A flag that takes a value consumes the next
 * argument, and a later copy of a value flag overwrites an earlier one. The first wrong argument
 * stops the pass with a message in `error`, while -h or --help stops it with success.
 */
#include "tools/host/host_options.h"

#include <charconv>

namespace host {

namespace {

bool ParseNumber(const std::string& text, unsigned minimum, unsigned maximum, unsigned& value) {
    // from_chars into an unsigned takes no sign or space and reports result_out_of_range for a
    // number too large. The end check rejects trailing text, so "12x" fails, and "0" fails a
    // minimum of 1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value >= minimum &&
           value <= maximum;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    bool haveCommand = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto command = [&](Command chosen) {
            // Giving the same command twice is accepted; only two different ones conflict.
            if (haveCommand && options.command != chosen) {
                error = "only one of --register, --unregister and --list-store may be given";
                return false;
            }
            haveCommand = true;
            options.command = chosen;
            return true;
        };
        auto value = [&](std::string& out) {
            // The next argument is taken as the value whatever it looks like, so "--module
            // --register" sets the module path to "--register". Only a missing or empty value is
            // refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        // Returns at once without reading the rest: "-h --bogus" succeeds with kHelp, while
        // "--bogus -h" fails on the first argument.
        if (argument == "-h" || argument == "--help") {
            options.command = Command::kHelp;
            return true;
        } else if (argument == "--register") {
            if (!command(Command::kRegister)) return false;
        } else if (argument == "--unregister") {
            if (!command(Command::kUnregister)) return false;
        } else if (argument == "--list-store") {
            if (!command(Command::kListStore)) return false;
        } else if (argument == "--module") {
            if (!value(options.modulePath)) return false;
        } else if (argument == "--registry-dir") {
            if (!value(options.registryFolder)) return false;
        } else if (argument == "--run-seconds") {
            unsigned seconds = 0;
            if (!value(text)) return false;
            // The bound is 31,536,000 seconds, one year of 86,400-second days.
            if (!ParseNumber(text, 1, 86400 * 365, seconds)) {
                error = "--run-seconds takes a whole number of seconds from 1, not \"" + text + "\"";
                return false;
            }
            options.runSeconds = seconds;
        } else if (argument == "--application-period") {
            if (!value(text)) return false;
            // Parsed straight into the option; the bound is 86,400,000 ms, one day.
            if (!ParseNumber(text, 1, 24 * 3600 * 1000, options.applicationPeriodMs)) {
                error = "--application-period takes milliseconds from 1, not \"" + text + "\"";
                return false;
            }
        } else if (argument == "--demo-directory") {
            unsigned port = 0;
            if (!value(text)) return false;
            if (!ParseNumber(text, 1, 65535, port)) {
                error = "--demo-directory takes a port from 1 to 65535, not \"" + text + "\"";
                return false;
            }
            // Stored only once the whole text has parsed and is in range.
            options.demoDirectoryPort = port;
        } else if (argument == "--log-store") {
            // A flag with no value; repeating it changes nothing.
            options.logStore = true;
        } else {
            error = "unknown argument \"" + argument + "\"";
            return false;
        }
    }
    // An empty list succeeds and leaves options as they were passed in.
    return true;
}

// The text after the program name is a raw string, so its lines and quotes appear as written.
std::string Usage(const std::string& program) {
    return "Usage: " + program + R"( [options]

Loads the directory fail-over module, registers it, creates its configuration manager and its replicator
(primary or backup as the priority list says, kept in step with the primary's directory) and runs the
thread's message loop until SIGINT or SIGTERM (or the time given with --run-seconds), logging to standard
output.

Options:
  --module PATH               the module to load (default: the one built with this host)
  --registry-dir DIR          the folder of the registry hives (default: $VEXA_REGISTRY_DIR, else
                              $XDG_STATE_HOME/vexa/registry, else ~/.local/state/vexa/registry)
  --run-seconds N             stop by itself after N seconds
  --application-period MS     the period answered to the module for each application (default 20000);
                              a primary's replicator declares it soft broken after 1.5 periods without
                              its directory
  --demo-directory PORT       when no priority list is stored, store one that names the directory at
                              127.0.0.1:PORT (reached over the network protocol) primary and this
                              system backup, instead of the list naming this system primary
  --log-store                 log the entities of the local configuration store as they are added,
                              changed or removed (the store is read only when its hive's files were
                              written, and only the entities written since are loaded)
  --register                  only register the module, then exit
  --unregister                only unregister the module, then exit
  --list-store                only list the entities of the local configuration store, one line each
                              (GUID and "name", in GUID order), then exit; the module is not loaded
  -h, --help                  show this help

Exit status: 0 on success, 1 when the module cannot be loaded, registered or run, the registry hive cannot be
used or the store cannot be listed, 2 for a wrong command line.
)";
}

}  // namespace host

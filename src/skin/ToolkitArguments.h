#pragma once

// The toolkit takes options of its own from the command line it is given: plugin folders, the
// platform, a style or style sheet, a debugger. Our programs run as root for whoever started
// them, who must not choose what root loads or reads; so the toolkit gets the program name alone
// and the program reads its arguments from the command line it kept.
struct ToolkitArguments {
    // A program started with no arguments at all (argv[0] null) still gets a name.
    explicit ToolkitArguments(char* programName)
        : argv{programName ? programName : unnamed, nullptr} {}
    ToolkitArguments(const ToolkitArguments&) = delete;
    ToolkitArguments& operator=(const ToolkitArguments&) = delete;

    // The application object keeps references to both for its whole life.
    int argc = 1;
    char* argv[2];

private:
    char unnamed[1] = {'\0'};
};

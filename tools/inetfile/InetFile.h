#pragma once
// inetfile: fetches a URL through the client's internet file, as the movie player opens
// "http://" and "ftp://" paths.
#include <ostream>
#include <string>
#include <vector>

// The program: `args` without the program name. `get URL OUTFILE` prints "length N",
// writes the bytes to OUTFILE and exits 0; a failed open or read prints one line on
// standard error and exits 2; bad arguments exit 3.
int InetFileMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Line ends of the run report. Every line is flushed as it ends, and a stream
// that cannot take it stops the run: a lost report must never pass for success.
#ifndef ORVANTA_REPORT_HPP
#define ORVANTA_REPORT_HPP

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "../detail/cplusplus20.hpp"

namespace orvanta {

class ReportWriteError : public std::runtime_error {
 public:
  // errorCode is the errno of the failed write, or 0 when the stream gave none.
  explicit ReportWriteError(int errorCode)
      : std::runtime_error(std::string("cannot write the report: ") +
                           (errorCode != 0 ? std::strerror(errorCode) : "write error")) {}
};

// Starts a report line: whatever errno holds now belongs to earlier work (an
// objective may set it), not to this line's writes.
inline void startReportLine() { errno = 0; }

// Ends the current report line, flushes it and throws ReportWriteError when the
// stream has failed anywhere in the line. A failed stream writes nothing more,
// so the errno of its failing write is still the one in force here.
inline void endReportLine(std::ostream& out) {
  out << '\n';
  out.flush();
  if (!out) throw ReportWriteError(errno);
}

// A line of its own: an empty one, or one whose text is already written.
inline void writeEmptyReportLine(std::ostream& out) {
  startReportLine();
  endReportLine(out);
}

}  // namespace orvanta

#endif

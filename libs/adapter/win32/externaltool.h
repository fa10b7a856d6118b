#pragma once
// Runs a command-line tool as a child process whose standard input and
// output are pipes, and later collects its output lines and exit code.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "platform/win32/win32types.h"

class ExternalTool {
public:
  // Output lines live as long as the tool object: kept on the default heap.
  typedef CategoryStr<31> OutputLine;

  // What Finish returns for a tool that was not found or could not be
  // started: no exit code of a real child, so never mistaken for success.
  static constexpr int32_t kNotStarted = -1;
  // Bytes taken from the output pipe per read.
  static constexpr int32_t kReadBlockSize = 16384;

  // Looks the tool up and starts it with the arguments (a command-line text).
  // A tool that is not found or cannot be started leaves no child; the
  // failure is logged.
  ExternalTool(const char* toolName, const char* arguments);
  // Finishes a tool still running, without keeping its output.
  ~ExternalTool();

  // Closes the child's input, reads its output to the end, waits for it and
  // returns its exit code (kNotStarted when there is no child). With
  // readOutput the output's lines are logged and kept (GetOutputLines);
  // without, the output is read and dropped, so that a child writing more
  // than the pipe holds can still end.
  int32_t Finish(bool readOutput);

  // True from a successful start until Finish.
  bool IsRunning() const { return m_process != nullptr; }
  uint32_t GetProcessId() const { return m_processId; }
  // The lines the last Finish (true) read, without their line ends ('\r'
  // before '\n' dropped).
  const vec<OutputLine>& GetOutputLines() const { return m_outputLines; }

  // The program to start for a tool and its command line. A name with ":/"
  // at index 1, or beginning with '/', is a path and is not searched for;
  // any other name is looked for in the engine directory, then in the tool
  // folders. A ".pl" tool runs through the Perl interpreter. False (both
  // texts empty) when the tool is not found.
  static bool ResolveCommand(const char* toolName, const char* arguments, Str* program, Str* commandLine);

private:
  ExternalTool(const ExternalTool&) = delete;
  ExternalTool& operator=(const ExternalTool&) = delete;

  void Start(const char* toolName, const char* arguments);
  // Reads the output pipe to its end; keeps and logs the lines when asked.
  void DrainOutput(bool keepLines);
  void ClosePipes();

  HANDLE m_stdinWrite;
  HANDLE m_stdoutRead;
  uint32_t m_processId;
  HANDLE m_process;
  vec<OutputLine> m_outputLines;
};

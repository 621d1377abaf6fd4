// What a call prints on the console, for tests of messages and stops.
#pragma once

#include <functional>
#include <string>

// Console output of a call that must end in the fatal stop (a test failure
// when it returns).
std::string stop_output(const std::function<void()>& f);

// Console output of a call that must return (a test failure when it ends
// in the fatal stop).
std::string run_output(const std::function<void()>& f);

// The fatal stop's closing line for a routine.
inline std::string stopped_by(const std::string& name) { return "ERROR: Abnormal termination of KAVEL by " + name; }

#pragma once

#include <sys/types.h>

#include <string>

// An X display of the test's own: Xvfb on the first free display number, ready once constructed
// and ended with the object. Name() is empty when it could not be started.
class CVirtualDisplay {
public:
    CVirtualDisplay();
    ~CVirtualDisplay();
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    const std::string& Name() const { return m_name; }  // ":N"

private:
    pid_t m_server = -1;
    std::string m_name;
};

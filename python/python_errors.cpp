// SPDX-License-Identifier: Apache-2.0
#include "python/python_errors.h"

#include <pybind11/pybind11.h>

namespace python {

void raise(ErrorKind kind, const std::string &message) {
  switch (kind) {
  case ErrorKind::Argument:
    throw pybind11::value_error(message);
  case ErrorKind::File:
    // Setting the error needs the GIL, so callers take it back first. error_already_set then picks
    // up the pending OSError and carries it to Python.
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw pybind11::error_already_set();
  case ErrorKind::Host:
    break;
  }
  throw std::runtime_error(message);
}

} // namespace python

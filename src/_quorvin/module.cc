// The extension module `_quorvin`: multi-phase initialisation whose execution slot runs
// `register_module`. All binding code lives in src/python.
#include <nanobind/nanobind.h>

#include "python/register.h"

NB_MODULE(_quorvin, m) { quorvin::python::register_module(m); }

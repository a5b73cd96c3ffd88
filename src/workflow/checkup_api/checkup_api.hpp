// tarvex.workflow.checkup_api: the diagnosis front end of one model of one experiment.
//
//   checkup_api_module.cpp  the imports and the class CheckupAPI, assembled in method order
//   model_diagnose.cpp      model_diagnose: one test and one view per key, from a table
//   test_views.cpp          the resilience, reliability, robustness, residual and accuracy tests
//                           with their views
//   slice_views.cpp         the tests over one or two slice features (weak spot, overfitting,
//                           underfitting) with their views
//
// Each test runs through the experiment's factory and keeps its result object in <test>_obj; each
// view shows that object through the static chart functions of the diagnoser Graph classes. A view
// whose test has not run yet prints "Please run <test>() first" and returns None.
#pragma once
#include "rt.hpp"

namespace checkup_api {
namespace py = pybind11;

// The default figure sizes, made once and shared by the methods that name them.
struct FigureSizes {
  py::object views;           // (8, 6): most views
  py::object tall_views;      // (8, 9): the marginal reliability chart and the slice charts
  py::object model_diagnose;  // (8, 6): model_diagnose's own
};

// The guard of every view: true when the test has stored `attr`, otherwise `message` is printed.
bool guard(py::handle self, const char* attr, const char* message);

void define_model_diagnose(rt::Class& c, const FigureSizes& fs);
void define_resilience(const rt::Module& M, rt::Class& c, const FigureSizes& fs);
void define_reliability(const rt::Module& M, rt::Class& c, const FigureSizes& fs);
void define_robustness(const rt::Module& M, rt::Class& c, const FigureSizes& fs);
// weakspot, overfitting and underfitting, each with its _plot and _result view.
void define_slice_tests(const rt::Module& M, rt::Class& c, const FigureSizes& fs);
void define_residual(const rt::Module& M, rt::Class& c, const FigureSizes& fs);
void define_accuracy(const rt::Module& M, rt::Class& c);

}  // namespace checkup_api

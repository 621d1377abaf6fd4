// TEST SUPPORT ONLY. The figures that the stand-in plotting library of the
// scripts' tests (tests/fixtures/scripts/fake_matplotlib) logged: for each
// figure saved, its title, its axes, its legends, its labels and its traces
// with the points drawn, the boxes and points in pixels from the figure's
// lower left corner.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct PlotBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Two boxes that share no point but an edge.
inline bool apart(const PlotBox& a, const PlotBox& b) {
  return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
}
inline bool inside(const PlotBox& a, const PlotBox& outer) {
  return a.x0 >= outer.x0 && a.x1 <= outer.x1 && a.y0 >= outer.y0 && a.y1 <= outer.y1;
}

struct DrawnFigure {
  struct Trace {
    std::string label;
    double min = 0, max = 0;                        // of the values drawn
    std::vector<std::pair<double, double>> points;  // where they were drawn
  };
  std::string file;
  PlotBox frame;  // the figure itself
  std::string title;
  PlotBox title_box;
  std::vector<PlotBox> axes;  // from the top
  std::vector<PlotBox> legends;
  std::vector<std::pair<std::string, PlotBox>> labels;
  std::vector<Trace> traces;
};

inline std::vector<DrawnFigure> drawn_figures(const std::string& log) {
  std::vector<DrawnFigure> figures(1);
  std::istringstream lines(log);
  const auto box_and_text = [](std::istringstream& in, PlotBox& b, std::string& text) {
    in >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    std::getline(in >> std::ws, text);
  };
  std::size_t drawn = 0;  // traces whose points have been read
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    DrawnFigure& f = figures.back();
    if (what == "plot") {
      // The label may hold blanks: the two values are the last two words.
      const std::size_t hi = line.rfind(' '), lo = line.rfind(' ', hi - 1);
      f.traces.push_back({line.substr(5, lo - 5), std::stod(line.substr(lo + 1)), std::stod(line.substr(hi + 1)), {}});
    } else if (what == "suptitle") {
      std::getline(in >> std::ws, f.title);
    } else if (what == "figure") {
      in >> f.frame.x1 >> f.frame.y1;
    } else if (what == "axes") {
      int k = 0;
      PlotBox b;
      in >> k >> b.x0 >> b.y0 >> b.x1 >> b.y1;
      f.axes.push_back(b);
    } else if (what == "title") {
      std::string text;
      box_and_text(in, f.title_box, text);
    } else if (what == "points") {
      // The traces' points come in the order the traces were drawn.
      if (drawn < f.traces.size())
        for (double x = 0, y = 0; in >> x >> y;) f.traces[drawn].points.emplace_back(x, y);
      ++drawn;
    } else if (what == "legend") {
      int k = 0;
      PlotBox b;
      in >> k >> b.x0 >> b.y0 >> b.x1 >> b.y1;
      f.legends.push_back(b);
    } else if (what == "label") {
      std::pair<std::string, PlotBox> l;
      box_and_text(in, l.second, l.first);
      f.labels.push_back(l);
    } else if (what == "savefig") {
      in >> f.file;
      figures.emplace_back();
      drawn = 0;
    }
  }
  figures.pop_back();
  return figures;
}

// Each drawn point of a trace that a legend or a label covers: the box,
// the trace and the point, one text each, none when every box stands
// clear of the traces.
inline std::vector<std::string> covered_points(const DrawnFigure& f) {
  std::vector<std::pair<std::string, PlotBox>> boxes = f.labels;
  for (const PlotBox& b : f.legends) boxes.emplace_back("legend", b);
  std::vector<std::string> covered;
  for (const auto& [what, b] : boxes)
    for (const DrawnFigure::Trace& t : f.traces)
      for (const auto& [x, y] : t.points)
        if (b.x0 < x && x < b.x1 && b.y0 < y && y < b.y1)
          covered.push_back(what + " covers " + t.label + " at " + std::to_string(x) + " " + std::to_string(y));
  return covered;
}

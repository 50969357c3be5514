#!/usr/bin/env python3
"""Draws the suite's ratios (ours / best peer) as an SVG bar chart, by hand: no plotting library.

  chart.py RATIOS.json OUT.svg [--title TEXT]

RATIOS.json is run_suite.py's list of {"set", "format", "operation", "peer", "ratio"}. One group of
bars per set and format, one bar per operation (listing, extraction, writing), on a log scale
around the 1.0 line (as fast as the best peer); below it we are faster. Bars beyond the scale are
cut at its edge and marked with their value.
"""
import json
import math
import sys
from xml.sax.saxutils import escape

OPERATIONS = (("list", "listing", "#4e79a7"), ("extract", "extraction", "#59a14f"), ("write", "writing", "#e15759"))
LOW, HIGH = 1 / 8, 8  # the scale's ends
BAR, GAP, LEFT, TOP, PLOT_H, BOTTOM = 12, 14, 70, 60, 360, 70


def y_of(ratio):
    clamped = min(max(ratio, LOW), HIGH)
    share = (math.log2(clamped) - math.log2(LOW)) / (math.log2(HIGH) - math.log2(LOW))
    return TOP + PLOT_H * (1 - share)


def groups_of(rows):
    groups = {}
    for row in rows:
        groups.setdefault((row["set"], row["format"]), {})[row["operation"]] = row
    return groups


def draw(rows, title):
    groups = groups_of(rows)
    group_w = BAR * len(OPERATIONS) + GAP
    width = LEFT + group_w * max(len(groups), 1) + 20
    height = TOP + PLOT_H + BOTTOM
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{LEFT}" y="20" font-size="14">{escape(title)}</text>']
    for k, (_, label, colour) in enumerate(OPERATIONS):  # the legend
        x = LEFT + k * 110
        out.append(f'<rect x="{x}" y="32" width="10" height="10" fill="{colour}"/>'
                   f'<text x="{x + 14}" y="41">{label}</text>')
    out.append(f'<text x="{LEFT + 340}" y="41">ours / best peer; below 1.0 we are faster (log scale)</text>')
    tick = LOW
    while tick <= HIGH:  # the scale
        y = y_of(tick)
        strong = tick == 1
        out.append(f'<line x1="{LEFT}" x2="{width - 20}" y1="{y:.1f}" y2="{y:.1f}" '
                   f'stroke="{"black" if strong else "#ddd"}" stroke-width="{1.5 if strong else 1}"/>')
        out.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" text-anchor="end">{tick:g}</text>')
        tick *= 2
    base = y_of(1)
    for g, ((set_name, fmt), ops) in enumerate(groups.items()):
        x0 = LEFT + GAP / 2 + g * group_w
        for k, (op, label, colour) in enumerate(OPERATIONS):
            row = ops.get(op)
            if row is None:
                continue
            x, y = x0 + k * BAR, y_of(row["ratio"])
            top, h = min(y, base), abs(base - y)
            tip = f'{set_name} {fmt} {label}: {row["ratio"]:.2f} against {row["peer"]}'
            out.append(f'<rect x="{x:.1f}" y="{top:.1f}" width="{BAR - 2}" height="{max(h, 1):.1f}" '
                       f'fill="{colour}"><title>{escape(tip)}</title></rect>')
            if not LOW <= row["ratio"] <= HIGH:
                ty = top - 3 if row["ratio"] > HIGH else top + h + 10
                out.append(f'<text x="{x + BAR / 2 - 1:.1f}" y="{ty:.1f}" font-size="8" '
                           f'text-anchor="middle">{row["ratio"]:.0f}</text>')
        cx = x0 + BAR * len(OPERATIONS) / 2
        label_y = TOP + PLOT_H + 14
        out.append(f'<text x="{cx:.1f}" y="{label_y}" text-anchor="middle">{escape(fmt)}</text>')
        out.append(f'<text x="{cx:.1f}" y="{label_y + 13}" text-anchor="middle" fill="#666">{escape(set_name)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    title = "ArcKit / best peer"
    if "--title" in args:
        i = args.index("--title")
        title = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0]) as f:
        rows = json.load(f)
    with open(args[1], "w") as f:
        f.write(draw(rows, title))


if __name__ == "__main__":
    main()

"""report.html: one page, readable offline, that opens with the summary
and the plots and then gives the tables.

    index        links to every section
    Summary      the sentences of summary.summary
    Plots        embedded PNG, each with a link to its file
    Ranking      one row per codec over all files
    Per file     one row per file and codec, then the totals
    Sweeps       every set of each sweep
    Builds       with several builds, each codec side by side
    Counters     the --bench and --info figures of the bitlex rows
    Files        each file with its size, SHA-256 and trace plot
    Traces       links to the trace plots (--trace)
    Provenance   builds, machine, command

A table's header stays in view while it scrolls (a sticky header in a
scrolling box); a click on a column heading sorts by it (numbers by the
value in the cell's data-v), a text box above each table keeps only the
rows that contain every word typed. The script is inline and fetches
nothing.
"""

import base64
import html
import os

STYLE = """
body{font-family:sans-serif;margin:1.5em;max-width:1500px;color:#222}
nav ul{columns:3;font-size:14px}
table{border-collapse:collapse;font-size:12px}
th,td{border:1px solid #ccc;padding:2px 6px;white-space:nowrap}
th{background:#eee;position:sticky;top:0;cursor:pointer;z-index:1}
th.asc::after{content:" \\25B2"}th.desc::after{content:" \\25BC"}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.box{overflow:auto;max-height:70vh;margin-bottom:1.5em;border:1px solid #ddd}
img{max-width:100%;border:1px solid #ddd}
.summary li{margin:0.3em 0}
.noise{color:#888}.front{font-weight:bold}
input.filter{margin:0.3em 0;width:24em}
code{background:#f4f4f4}
"""

SCRIPT = """
function cellValue(td){var v=td.getAttribute('data-v');
  if(v!==null&&v!==''){return parseFloat(v);}return td.textContent.trim().toLowerCase();}
document.querySelectorAll('table.sortable').forEach(function(table){
  var heads=table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads,function(th,col){
    th.addEventListener('click',function(){
      var asc=!th.classList.contains('asc');
      Array.prototype.forEach.call(heads,function(h){h.classList.remove('asc','desc');});
      th.classList.add(asc?'asc':'desc');
      var body=table.tBodies[0];var rows=Array.prototype.slice.call(body.rows);
      rows.sort(function(a,b){var x=cellValue(a.cells[col]),y=cellValue(b.cells[col]);
        var xn=typeof x==='number',yn=typeof y==='number';
        if(xn&&yn){return asc?x-y:y-x;} if(xn){return -1;} if(yn){return 1;}
        return asc?(x<y?-1:x>y?1:0):(x<y?1:x>y?-1:0);});
      rows.forEach(function(r){body.appendChild(r);});
    });
  });
});
document.querySelectorAll('input.filter').forEach(function(box){
  var table=document.getElementById(box.getAttribute('data-table'));
  box.addEventListener('input',function(){
    var words=box.value.toLowerCase().split(/\\s+/).filter(function(w){return w;});
    Array.prototype.forEach.call(table.tBodies[0].rows,function(r){
      var text=r.textContent.toLowerCase();
      r.style.display=words.every(function(w){return text.indexOf(w)>=0;})?'':'none';});
  });
});
"""


class cell:
    """A table cell: its text, the number it sorts by, and a CSS class."""

    def __init__(self, text, value=None, cls=""):
        self.text, self.value, self.cls = text, value, cls


def table(tid, head, rows, caption=""):
    out = [f"<input class=\"filter\" data-table=\"{tid}\" placeholder=\"filter rows: words to keep\">"]
    if caption:
        out.append(f"<p>{caption}</p>")
    out.append(f"<div class=\"box\"><table class=\"sortable\" id=\"{tid}\"><thead><tr>"
               + "".join(f"<th>{html.escape(h)}</th>" for h in head) + "</tr></thead><tbody>")
    for row in rows:
        tds = []
        for c in row:
            if not isinstance(c, cell):
                c = cell(str(c))
            v = "" if c.value is None else f" data-v=\"{c.value:.10g}\""
            cls = ("num " if c.value is not None else "") + c.cls
            tds.append(f"<td class=\"{cls.strip()}\"{v}>{html.escape(c.text)}</td>")
        out.append("<tr>" + "".join(tds) + "</tr>")
    out.append("</tbody></table></div>")
    return "\n".join(out)


def write(path, title, summary, images, sections, provenance):
    """images: [(title, png path)]; sections: [(id, heading, html)];
    provenance: [text lines]."""
    index = [("summary", "Summary"), ("plots", "Plots")] + [(i, h) for i, h, _ in sections] + \
        [("provenance", "Provenance")]
    parts = [
        "<!DOCTYPE html>",
        f"<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title>",
        f"<style>{STYLE}</style></head><body>",
        f"<h1>{html.escape(title)}</h1>",
        "<nav><ul>" + "".join(f"<li><a href=\"#{i}\">{html.escape(h)}</a></li>" for i, h in index)
        + "".join(f"<li><a href=\"#plot{k}\">{html.escape(t)}</a></li>" for k, (t, _) in enumerate(images))
        + "</ul></nav>",
        "<h2 id=\"summary\">Summary</h2><ul class=\"summary\">",
    ]
    for s in summary:
        if isinstance(s, tuple):
            parts.append(f"<li>{html.escape(s[0])}<ul>"
                         + "".join(f"<li>{html.escape(x)}</li>" for x in s[1]) + "</ul></li>")
        else:
            parts.append(f"<li>{html.escape(s)}</li>")
    parts += ["</ul>", "<h2 id=\"plots\">Plots</h2>"]
    for k, (t, p) in enumerate(images):
        with open(p, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        name = os.path.basename(p)
        parts.append(f"<h3 id=\"plot{k}\">{html.escape(t)}</h3>"
                     f"<p><a href=\"{html.escape(name)}\">{html.escape(name)}</a></p>"
                     f"<img alt=\"{html.escape(t)}\" src=\"data:image/png;base64,{data}\">")
    for i, h, body in sections:
        parts.append(f"<h2 id=\"{i}\">{html.escape(h)}</h2>\n{body}")
    parts.append("<h2 id=\"provenance\">Provenance</h2><ul>")
    parts += [f"<li>{line}</li>" for line in provenance]
    parts.append("</ul>")
    parts.append(f"<script>{SCRIPT}</script></body></html>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")

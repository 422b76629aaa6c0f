# The page as one file, for opening from a folder: Chromium fetches nothing for a file:// page
# (no module import, no worker's file, no JSON), so the style, the sensors, the module with its
# wasm and the page's script are written into it, and the worker's text, from which the page
# starts a worker of its own.
file(READ ${PAGE}/index.html page)
file(READ ${PAGE}/style.css style)
file(READ ${PAGE}/sensors.json sensors)
file(READ ${OUT}/tarvix-planner-single.js module)
file(READ ${PAGE}/calls.js calls)
file(READ ${PAGE}/app.js app)
file(READ ${PAGE}/worker.js worker)
foreach(script module calls app worker)
  if("${${script}}" MATCHES "</script")
    message(FATAL_ERROR "${script} holds </script, which would end its script element early")
  endif()
endforeach()
string(REPLACE "<link rel=\"stylesheet\" href=\"style.css\">" "<style>\n${style}</style>" page "${page}")
string(REPLACE "<!-- scripts -->"
               "<script id=\"tp-module\">\n${module}</script>\n<script id=\"tp-calls\">\n${calls}</script>\n<script type=\"text/plain\" id=\"tp-worker\">\n${worker}</script>\n<script type=\"module\">\n${app}</script>" page "${page}")
string(REPLACE "<!-- sensors -->" "${sensors}" page "${page}")
string(REGEX REPLACE "<script id=\"file-redirect\">[^<]*</script>\n?" "" page "${page}")
file(WRITE ${OUT}/single.html "${page}")

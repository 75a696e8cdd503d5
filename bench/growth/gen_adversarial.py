"""Generated shapes: path patterns and paths built against the matcher's own
design, each growing one term of its cost bound.

A structure is a pair (patterns, paths) grown by one size N; a writer lays it
into the input of one command: the path-triggered rules of
selective-gate-plan (and its proof-like patterns and integrity policies), the
generated-artifact sources of impact, the spec globs of
repo-profile-admission (and its pytest test path globs), the escalation rules of workspace-changed-package-plan
and the proof-like patterns of requirement-impact-input-compose. No pattern
matches a path unless the structure says so, so a set cannot stop early.

The structures and the term each grows:
  glued-long-literal   one "q**/" + "c"*N against "q/c" + "/d"*N: a "**/"
                       glued to a literal puts the unit through the state-set
                       simulation, which steps every state of the unit per byte
  words-out-of-order   N patterns "**/*w1*w2*w3*w4*" (four of 16 words, never
                       ascending) against N paths holding all 16 ascending:
                       every pattern's run keys are in every path
  shared-keys-stars    N patterns "src/**/" + one 15-letter word with four
                       stars in it, against N paths "src/<word>/<i>/z": every
                       pattern sits behind keys that every path holds
  slashes-after-absorber  "**/" + "a/"*N + "b/**" against "a/"*2N + "c/b":
                       a unit of N slashes after "**/" is tried at each component
  slashes-after-any    "**" + "a/"*N + "b**q" against "a/"*2N + "c/b": the
                       same after a ".*" absorber, tried at each slash
  chained-glued        "a**/"*N + "b" against "a/"*2N + "cb"
  live-stars           "a**/" + "b*"*N + "c" against "a/" + "b"*2N: a glued unit
                       whose states are nearly all live at once
  live-stars-miss      "x**/" + "*b"*N + "c" against "x/" + "b"*(N-1) + "c":
                       the same with each star before its byte, one byte short
  glued-pair-star-chain  "x**/y**/" + "*b"*N + "c" against "xy" + "b"*(N-1) +
                       "c": a unit of three glued pieces, the last a long run of
                       stars, every "**/" taken as nothing, one byte short
  glued-pair-star-chain-slash  the same against "x/y" + "b"*(N-1) + "c": the
                       first "**/" taken as a run to the slash
  glued-three-star-chain  "q/**/x**/y**/z**/" + "*b"*N + "c" against "q/w/xyz" +
                       "b"*(N-1) + "c": four glued pieces after an absorber, the
                       run of stars last
  glued-six-star-chain  "q/**/u**/v**/w**/x**/y**/z**/" + "*b"*N + "c" against
                       "q/w/uvwxyz" + "b"*(N-1) + "c": the most glued pieces a
                       unit is matched in as runs, the run of stars last
  glued-seven-star-chain  "t**/u**/v**/w**/x**/y**/z**/" + "*b"*N + "c" against
                       "tuvwxyz" + "b"*(N-1) + "c": more glued pieces than are
                       grouped, so the unit is simulated, every "*" alive at once
  glued-before-each-star  "t" + "**/*b"*N + "c" against "t" + "b"*(N-1) + "c":
                       a glued "**/" before every "*", each piece a run of its own
  simulated-star-long-run  seven glued pieces, then "*" + "a"*N + "cd", against
                       "tuvwxyz" + "a"*2N + "cd": a long chunk after a "*" in a
                       simulated unit, partly matched at every byte
  simulated-long-run-anywhere  "**" + "a"*N + seven glued pieces, against "x" +
                       "a"*2N + "bcdefgh": the same chunk first in a unit that
                       may start anywhere
  simulated-components-after-slashes  seven glued pieces, then "*/"*N + "*c",
                       against "xyzuvwt" + "ab/"*(N-1) + "c": a simulated unit
                       whose long last piece, which ends the glob, is started
                       only after a slash with as many slashes after it
  simulated-components-before-absorber  the same glob + "/**": the long piece,
                       started by the simulation after every slash, is laid
                       apart once those starts cost more than building it; the
                       path has too few slashes for it, so it is not built
  simulated-components-laid-apart  the same against "xyzuvwt" + "ab/"*2N +
                       "c": the piece is built and laid by its live starts
  simulated-ends-in-each-component  seven glued pieces, then "a*/" + "*/"*N +
                       "*c/**", against "xyzuvw/" + "ta/"*2N + "c": the pieces
                       before the long one end after the "t" of every
                       component, and the first glob "a*" takes only what
                       follows it
  starred-components-after-absorber  "x/**/" + "a*/"*N + "b/**" against "x/" +
                       "a/"*2N + "c/b": a unit of N starred components after
                       "**/", every start alive up to N components, all but
                       the last place of one class (laid by a set of live
                       starts: a few steps a component)
  star-components-after-any  "**a*/" + "*/"*N + "*c/**/d" against "xc/" +
                       "ab/"*2N + "d": the same after ".*", its head a suffix
  many-classes-components  "x/**/" + N components cycling through 92 distinct
                       globs of one or two stars that all take "aaaaaaaa", against
                       "x/" + "aaaaaaaa/"*2N + "c/b": classes too small for a
                       mask, each tested once a component
  alternating-classes-components  "x/**/" + "a*/*/"*N + "b/**" against "x/" +
                       "a/b/"*2N + "c/b": half the starts live, and at every
                       other component a class of N scattered places fails,
                       so the window of starts is ANDed with masks (a word per
                       64 places: quadratic; bounded by the limit)
  glued-after-absorber-components  "q/**/x**/" + "a/"*N + "b" against "q/w/x" +
                       "a/"*N + "b": a literal glued to a long run of short
                       components (memory: the long piece's records are kept once)
  glued-literal-long-run  "x**a**/" + "a/"*N + "b" against "xa/" + "a/"*N + "b":
                       a literal glued to a long run at the glob's end, its
                       memory and the time to compile and file it
  glued-literal-distinct-run  the same with N distinct components "c<i>"
  literal-long-run     one pattern without "*", "xqa/" + "a/"*N + "b", against
                       "xqa/a/c": filed and answered at the cost of reading it
  absorber-distinct-run  "x/**/" + N distinct components + "/c*" against the
                       same components: one long glob compiled and filed
  glued-starred-head-components  "q/**/x*y**/" + "a/"*N + "b" against "q/w/x1y" +
                       "a/"*N + "b": the same after a first piece with a "*"
  star-prefix-chains   sqrt(N) distinct "*/"*i + "**/a/**" (one key, the
                       component "a") against 200 paths "a/"*sqrt(N) + "z<j>":
                       a bucket reached at every component of every path
  shared-starts-nine   N "**/" + nine long components "common12345<k>*" + a
                       short own "/u<i>*" against N paths holding the nine and
                       every byte of the globs but no "u<i>": a glob's own key is
                       its shortest (shared-starts-eight: eight shared)
  start-key-lengths    "a"*j + "*z/q" for j = 1..L against L paths "a"*L + "x<i>"
                       (L the square root of N): L distinct component-start key
                       lengths, each looked up in every component
  run-keys-one-path    "**k<i>**qq" for i < N against one path "k0/k1/...":
                       N run keys found in one path, "q" sharing its low six
                       bits with the digit "1"
  component-keys-one-path  "**/k<i>/**/yy" against the same path: N
                       whole-component keys found in one path
  long-components      one pattern "**/s0/s1/.../s<N>/*" against one short
                       path: memory of the compiled pattern and its keys
  globs-no-match       N "requirements/**/*.r<i>.json" against N paths
                       "lib/mod<i>.py": linear, the cost of building the index
  two-starred-runs     two copies of "x/" + "*a*/"*N + "b" against "x/a/b": a
                       long run of starred components compiled and filed

Run alone as `python3 bench/growth/gen_adversarial.py SHAPE OUT N` from the
project's root to write one input (SHAPE: a structure and a writer joined by
":", e.g. "words-out-of-order:sgp"; --list names them).
"""
import itertools
import json
import math
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
if here not in sys.path:
    sys.path.insert(0, here)

import shapes as shapelib  # noqa: E402
from gen_patterns import _case  # noqa: E402


# ---------------------------------------------------------------------------
# Structures: size -> (patterns, paths).

def glued_long_literal(n):
    return ["q**/" + "c" * n], ["q/c" + "/d" * n]


_WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
          "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"]


def _out_of_order(n):
    """n distinct 4-tuples of word indices that are never ascending."""
    out = [t for t in itertools.permutations(range(len(_WORDS)), 4) if not (t[0] < t[1] < t[2] < t[3])]
    # Spread over all 16 words rather than the first few (7919 is prime to
    # the 41,860 tuples, so the picks are distinct).
    return [out[(i * 7919) % len(out)] for i in range(min(n, len(out)))]


def words_out_of_order(n):
    tuples = _out_of_order(n)
    patterns = ["**/*%s*%s*%s*%s*" % tuple(_WORDS[w] for w in t) for t in tuples]
    whole = "-".join(_WORDS)
    paths = ["d%06d/%s.txt" % (i, whole) for i in range(n)]
    return patterns, paths


_WORD15 = "abcdefghijklmno"


def _starred(n):
    """n placements of four stars in the 16 gaps of the word (repeating after
    all 1,820 are used)."""
    combos = list(itertools.combinations(range(len(_WORD15) + 1), 4))
    out = []
    for i in range(n):
        gaps = combos[(i * 97) % len(combos)]  # 97 is prime to 1,820
        text, last = "", 0
        for g in gaps:
            text += _WORD15[last:g] + "*"
            last = g
        out.append(text + _WORD15[last:])
    return out


def shared_keys_stars(n):
    patterns = ["src/**/" + w for w in _starred(n)]
    paths = ["src/%s/%d/z" % (_WORD15, i) for i in range(n)]
    return patterns, paths


def shared_keys_stars_deep(n):
    """The same, each pattern going on with "/z/**", so that every test
    places the starred word at each component of the path."""
    patterns = ["src/**/%s/z/**" % w for w in _starred(n)]
    paths = ["src/%s/%d/z" % (_WORD15, i) for i in range(n)]
    return patterns, paths


def slashes_after_absorber(n):
    return ["**/" + "a/" * n + "b/**"], ["a/" * (2 * n) + "c/b"]


def slashes_after_any(n):
    return ["**" + "a/" * n + "b**q"], ["a/" * (2 * n) + "c/b"]


def chained_glued(n):
    return ["a**/" * n + "b"], ["a/" * (2 * n) + "cb"]


def _star_chain(glob_head, path_head):
    """glob_head + "*b"*N + "c" against path_head + "b"*(N-1) + "c": the stars
    before the bytes, one "b" short at the end, so that nothing matches and
    every state of the starred piece is live at once over the whole component."""
    return lambda n: ([glob_head + "*b" * n + "c"], [path_head + "b" * (n - 1) + "c"])


live_stars_miss = _star_chain("x**/", "x/")
glued_pair_star_chain = _star_chain("x**/y**/", "xy")
glued_pair_star_chain_slash = _star_chain("x**/y**/", "x/y")
glued_three_star_chain = _star_chain("q/**/x**/y**/z**/", "q/w/xyz")
# The most glued "**/" a unit is matched in as runs of its pieces.
glued_six_star_chain = _star_chain("q/**/u**/v**/w**/x**/y**/z**/", "q/w/uvwxyz")


def glued_starred_head_components(n):
    """A piece with a "*" glued to a long run of short components after an
    absorber: the run of both keeps only the component they join in."""
    return ["q/**/x*y**/" + "a/" * n + "b"], ["q/w/x1y" + "a/" * n + "b"]


# More glued pieces than a unit is matched in as runs: it is simulated.
glued_seven_star_chain = _star_chain("t**/u**/v**/w**/x**/y**/z**/", "tuvwxyz")


def glued_before_each_star(n):
    return ["t" + "**/*b" * n + "c"], ["t" + "b" * (n - 1) + "c"]


def simulated_star_long_run(n):
    return ["t**/u**/v**/w**/x**/y**/z**/*" + "a" * n + "cd"], ["tuvwxyz" + "a" * (2 * n) + "cd"]


def simulated_long_run_anywhere(n):
    return ["**" + "a" * n + "**/b**/c**/d**/e**/f**/g**/h"], ["x" + "a" * (2 * n) + "bcdefgh"]


# Seven glued pieces before a long starred last piece: the unit is simulated.
_SEVEN_GLUED = "x**/y**/z**/u**/v**/w**/t**/"


def simulated_components_after_slashes(n):
    return [_SEVEN_GLUED + "*/" * n + "*c"], ["xyzuvwt" + "ab/" * (n - 1) + "c"]


def starred_components_after_absorber(n):
    return ["x/**/" + "a*/" * n + "b/**"], ["x/" + "a/" * (2 * n) + "c/b"]


def star_components_after_any(n):
    return ["**a*/" + "*/" * n + "*c/**/d"], ["xc/" + "ab/" * (2 * n) + "d"]


def _many_classes():
    """The 92 component globs of one or two stars between runs of "a" that
    take "aaaaaaaa" (the second star after at least one "a")."""
    one = ["a" * i + "*" + "a" * j for i in range(8) for j in range(8 - i)]
    two = ["a" * i + "*" + "a" * j + "*" + "a" * k for i in range(7) for j in range(1, 7) for k in range(7)
           if i + j + k <= 6]
    return one + two


def many_classes_components(n):
    classes = _many_classes()
    return (["x/**/" + "".join(classes[i % len(classes)] + "/" for i in range(n)) + "b/**"],
            ["x/" + "aaaaaaaa/" * (2 * n) + "c/b"])


def simulated_components_before_absorber(n):
    return [_SEVEN_GLUED + "*/" * n + "*c/**"], ["xyzuvwt" + "ab/" * (n - 1) + "c"]


def simulated_components_laid_apart(n):
    return [_SEVEN_GLUED + "*/" * n + "*c/**"], ["xyzuvwt" + "ab/" * (2 * n) + "c"]


def simulated_ends_in_each_component(n):
    return [_SEVEN_GLUED + "a*/" + "*/" * n + "*c/**"], ["xyzuvw/" + "ta/" * (2 * n) + "c"]


def alternating_classes_components(n):
    return ["x/**/" + "a*/*/" * n + "b/**"], ["x/" + "a/b/" * (2 * n) + "c/b"]


def glued_after_absorber_components(n):
    """A literal glued to a long run of short components after an absorber:
    the run of both pieces and the run of the second are laid apart."""
    return ["q/**/x**/" + "a/" * n + "b"], ["q/w/x" + "a/" * n + "b"]


def glued_literal_long_run(n):
    return ["x**a**/" + "a/" * n + "b"], ["xa/" + "a/" * n + "b"]


def literal_long_run(n):
    """One pattern without "*" of a long run of short components: filed and
    answered at the cost of reading it."""
    return ["xqa/" + "a/" * n + "b"], ["xqa/a/c"]


def glued_literal_distinct_run(n):
    run = "".join("c%d/" % i for i in range(n))
    return ["x**a**/" + run + "b"], ["xa/" + run + "b"]


def absorber_distinct_run(n):
    run = "/".join("c%d" % i for i in range(n))
    return ["x/**/" + run + "/c*"], ["x/" + run + "/cz"]


def star_prefix_chains(n):
    """G = sqrt(N) distinct globs "*/"*i + "**/a/**" (i = 1..G), their one key
    the component "a", against 200 paths "a/"*G + "z<j>": every glob is a
    candidate of every path at each of its G components "a", so the visits
    (paths times components times globs) double with N."""
    count = max(1, math.isqrt(n))
    return ["*/" * i + "**/a/**" for i in range(1, count + 1)], ["a/" * count + "z%d" % j for j in range(200)]


def _shared_starts(n, shared):
    """n globs "**/" + `shared` long components "common12345<k>*" + a short own
    "/u<i>*", against n paths holding the shared components and every byte of
    every glob, but no component "u<i>...": the glob's own key is its shortest,
    so a set that keeps only the longest keys files every glob behind keys all
    paths hold."""
    middle = "/".join("common12345%d*" % k for k in range(shared))
    patterns = ["**/%s/u%d*" % (middle, i) for i in range(n)]
    inner = "/".join("common12345%d" % k for k in range(shared))
    paths = ["pkg%06d/%s/user9.txt" % (i, inner) for i in range(n)]
    return patterns, paths


def shared_starts_nine(n):
    return _shared_starts(n, 9)


def shared_starts_eight(n):
    return _shared_starts(n, 8)


def glued_long_glob_short_paths(n):
    """One long glob with a glued "**/" against many short paths that reach
    its bucket: each test must cost the path, not the glob's length."""
    return ["a**/" + "b" * n + "*"], ["a/b%d" % i for i in range(n // 8)]


def live_stars(n):
    return ["a**/" + "b*" * n + "c"], ["a/" + "b" * (2 * n)]


# Shapes timed beside the builds before once the set's filing was split into
# its phases.
def two_starred_runs(n):
    """Two copies of the long glob "x/" + "*a*/"*N + "b" (filed once, as one
    text) against the short path "x/a/b": a long run of starred components
    compiled and filed, each component offering its keys."""
    glob = "x/" + "*a*/" * n + "b"
    return [glob, glob], ["x/a/b"]


def start_key_lengths(n):
    longest = max(2, math.isqrt(n))
    patterns = ["a" * j + "*z/q" for j in range(1, longest + 1)]
    paths = ["a" * longest + "x%d" % i for i in range(longest)]
    return patterns, paths


def _key_path(n):
    return "/".join("k%d" % i for i in range(n))


def run_keys_one_path(n):
    return ["**k%d**qq" % i for i in range(n)], [_key_path(n)]


def component_keys_one_path(n):
    return ["**/k%d/**/yy" % i for i in range(n)], [_key_path(n)]


def long_components(n):
    return ["**/" + "/".join("s%d" % i for i in range(n)) + "/*"], ["s0/x"]


def globs_no_match(n):
    return ["requirements/**/*.r%d.json" % i for i in range(n)], ["lib/mod%d.py" % i for i in range(n)]


STRUCTURES = {
    "glued-long-literal": glued_long_literal,
    "words-out-of-order": words_out_of_order,
    "shared-keys-stars": shared_keys_stars,
    "shared-keys-stars-deep": shared_keys_stars_deep,
    "slashes-after-absorber": slashes_after_absorber,
    "slashes-after-any": slashes_after_any,
    "chained-glued": chained_glued,
    "live-stars": live_stars,
    "glued-long-glob-short-paths": glued_long_glob_short_paths,
    "live-stars-miss": live_stars_miss,
    "glued-pair-star-chain": glued_pair_star_chain,
    "glued-pair-star-chain-slash": glued_pair_star_chain_slash,
    "glued-three-star-chain": glued_three_star_chain,
    "glued-six-star-chain": glued_six_star_chain,
    "glued-starred-head-components": glued_starred_head_components,
    "glued-seven-star-chain": glued_seven_star_chain,
    "glued-before-each-star": glued_before_each_star,
    "simulated-star-long-run": simulated_star_long_run,
    "simulated-long-run-anywhere": simulated_long_run_anywhere,
    "simulated-components-after-slashes": simulated_components_after_slashes,
    "simulated-components-before-absorber": simulated_components_before_absorber,
    "simulated-components-laid-apart": simulated_components_laid_apart,
    "simulated-ends-in-each-component": simulated_ends_in_each_component,
    "glued-after-absorber-components": glued_after_absorber_components,
    "glued-literal-long-run": glued_literal_long_run,
    "glued-literal-distinct-run": glued_literal_distinct_run,
    "literal-long-run": literal_long_run,
    "absorber-distinct-run": absorber_distinct_run,
    "starred-components-after-absorber": starred_components_after_absorber,
    "star-components-after-any": star_components_after_any,
    "many-classes-components": many_classes_components,
    "alternating-classes-components": alternating_classes_components,
    "star-prefix-chains": star_prefix_chains,
    "shared-starts-nine": shared_starts_nine,
    "shared-starts-eight": shared_starts_eight,
    "start-key-lengths": start_key_lengths,
    "run-keys-one-path": run_keys_one_path,
    "component-keys-one-path": component_keys_one_path,
    "long-components": long_components,
    "globs-no-match": globs_no_match,
    "two-starred-runs": two_starred_runs,
}


# ---------------------------------------------------------------------------
# Writers: (root, out, patterns, paths) -> the command's input file.

def _dump(d, out):
    with open(out, "w") as f:
        json.dump(d, f)


def write_sgp(root, out, patterns, paths):
    """One path-triggered rule per pattern."""
    d = _case(root, "selective-gate-plan", "passed", "input.json")
    d["changedPaths"] = sorted(set(paths))
    d["pathTriggeredCommands"] = [
        {"command": {"id": "rule%06d" % i, "command": "make check-%d" % i, "reason": "path"},
         "pathPatterns": [p]} for i, p in enumerate(patterns)]
    _dump(d, out)


def write_sgp_proof_like(root, out, patterns, paths):
    """The patterns as proof-like path patterns (each path asks whether any matches)."""
    d = _case(root, "selective-gate-plan", "passed", "input.json")
    d["changedPaths"] = sorted(set(paths))
    d["proofLikePathPatterns"] = sorted(set(patterns))
    _dump(d, out)


def write_sgp_integrity(root, out, patterns, paths):
    """Every path an archive; each takes the first integrity policy whose
    pattern matches, the last one "**" for all."""
    d = _case(root, "selective-gate-plan", "passed", "input.json")
    d["changedPaths"] = sorted(set(paths))
    d["archiveOrBinaryPathPatterns"] = ["**"]
    d["artifactIntegrityPolicies"] = [
        {"command": "make verify-%d" % i, "pathPattern": p, "policy": "sha256-pinned"}
        for i, p in enumerate(patterns)] + [{"command": "make verify-all", "pathPattern": "**",
                                             "policy": "sha256-pinned"}]
    _dump(d, out)


def write_impact(root, out, patterns, paths):
    d = _case(root, "impact", "ok", "doc.json")
    generated = ["gen/g%06d.go" % i for i in range(len(patterns))]
    d["changedPaths"] = sorted(set(d["changedPaths"]) | set(generated) | set(paths))
    d["generatedArtifactRules"] = [{"generatedPath": g, "sourcePathPatterns": [p]}
                                   for g, p in zip(generated, patterns)]
    _dump(d, out)


def write_repo_profile(root, out, patterns, paths):
    d = _case(root, "repo-profile-admission", "passed", "input.json")
    d["profile"]["requirements"]["specGlobs"] = sorted(set(patterns) | {"docs/specs"})
    d["facts"]["trackedFiles"] = sorted(set(d["facts"]["trackedFiles"]) | set(paths))
    _dump(d, out)


def write_repo_pytest(root, out, patterns, paths):
    """The patterns as the test path globs of the pytest matcher, and one
    pytest command naming every path (each named path asks for all the globs
    that match it)."""
    d = _case(root, "repo-profile-admission", "passed", "input.json")
    (pytest,) = [m for m in d["profile"]["commandMatchers"] if m["kind"] == "python_pytest_contract"]
    pytest["allowedTestPathGlobs"] = sorted(set(patterns))
    d["facts"]["trackedFiles"] = sorted(set(d["facts"]["trackedFiles"]) | set(paths))
    d["facts"]["commandEnvironmentPairs"].append(
        {"command": "python3 -m pytest %s -q" % " ".join(sorted(set(paths))), "environmentClasses": ["local"]})
    _dump(d, out)


def write_workspace(root, out, patterns, paths):
    d = _case(root, "workspace-changed-package-plan", "passed", "doc.json")
    d["changedPaths"] = sorted(set(d["changedPaths"]) | set(paths))
    d["escalationRules"] = [{"pattern": p, "reason": "rule.r%06d" % i} for i, p in enumerate(patterns)]
    _dump(d, out)


def write_rii(root, out, patterns, paths):
    d = _case(root, "requirement-impact-input-compose", "composed", "doc.json")
    d["changedPathSources"] = [{"sourceId": "git", "paths": sorted(set(d["changedPathSources"][0]["paths"]) |
                                                                     set(paths))}]
    d["proofLikePathPolicy"]["proofLikePathPatterns"] = sorted(set(patterns))
    _dump(d, out)


WRITERS = {
    "sgp": ("selective-gate-plan", write_sgp),
    "sgp-proof-like": ("selective-gate-plan", write_sgp_proof_like),
    "sgp-integrity": ("selective-gate-plan", write_sgp_integrity),
    "impact": ("impact", write_impact),
    "repo-profile": ("repo-profile-admission", write_repo_profile),
    "repo-pytest": ("repo-profile-admission", write_repo_pytest),
    "workspace": ("workspace-changed-package-plan", write_workspace),
    "rii": ("requirement-impact-input-compose", write_rii),
}

# (structure, writer, largest size). The largest sizes keep the slowest shapes
# of the starting binary at seconds.
ROWS = [
    # The first shapes found to stall the matcher.
    ("glued-long-literal", "sgp", 64000),
    ("words-out-of-order", "sgp", 6400),
    ("shared-keys-stars", "sgp", 8000),
    ("slashes-after-absorber", "sgp", 32000),
    ("chained-glued", "sgp", 16000),
    ("start-key-lengths", "sgp", 11200000),
    ("run-keys-one-path", "sgp", 32000),
    ("long-components", "sgp", 2100000),
    ("globs-no-match", "repo-profile", 64000),
    # The same structures elsewhere, and further terms of the bound.
    ("shared-keys-stars-deep", "sgp", 8000),
    ("slashes-after-any", "sgp", 32000),
    ("live-stars", "sgp", 16000),
    ("glued-long-glob-short-paths", "sgp", 160000),
    ("component-keys-one-path", "sgp", 32000),
    ("words-out-of-order", "sgp-proof-like", 6400),
    ("words-out-of-order", "sgp-integrity", 6400),
    ("run-keys-one-path", "sgp-integrity", 32000),
    ("words-out-of-order", "impact", 6400),
    ("shared-keys-stars", "impact", 8000),
    ("run-keys-one-path", "impact", 32000),
    ("glued-long-literal", "impact", 64000),
    ("long-components", "impact", 1600000),
    ("globs-no-match", "impact", 64000),
    ("words-out-of-order", "repo-profile", 6400),
    # Many small globs compiled and filed before one path is matched, up to
    # the input cap, where they reach the limit.
    ("run-keys-one-path", "repo-profile", 1280000),
    ("glued-long-literal", "repo-profile", 64000),
    ("long-components", "repo-profile", 1600000),
    ("words-out-of-order", "repo-pytest", 6400),
    ("words-out-of-order", "workspace", 6400),
    ("run-keys-one-path", "workspace", 32000),
    ("glued-long-literal", "workspace", 64000),
    ("words-out-of-order", "rii", 6400),
    # Many small globs compiled and filed before one path is matched, up to
    # the input cap, where they reach the limit.
    ("run-keys-one-path", "rii", 1280000),
    # The same with a whole-component key each, filed in the set's table of
    # components (a node a key took a fifth of the command's CPU).
    ("component-keys-one-path", "rii", 1000000),
    # Shapes that a capped key choice, an uncounted set or a glued unit made
    # slower than the expression matcher.
    ("star-prefix-chains", "sgp-proof-like", 4000000),
    ("star-prefix-chains", "rii", 4000000),
    ("star-prefix-chains", "sgp", 4000000),
    ("shared-starts-nine", "sgp", 2000),
    ("shared-starts-eight", "sgp", 2000),
    ("shared-starts-nine", "impact", 2000),
    ("shared-starts-eight", "repo-profile", 2000),
    ("live-stars-miss", "sgp", 16000),
    ("live-stars-miss", "impact", 16000),
    ("chained-glued", "workspace", 16000),
    ("shared-keys-stars", "rii", 8000),
    # Units of three to seven glued pieces that the state-set simulation
    # stepped in quadratic time, and one whose runs kept a long piece twice.
    ("glued-pair-star-chain", "sgp", 16000),
    ("glued-pair-star-chain-slash", "sgp", 16000),
    ("glued-three-star-chain", "sgp", 16000),
    ("glued-six-star-chain", "sgp", 16000),
    ("glued-after-absorber-components", "sgp", 4000000),
    ("glued-starred-head-components", "sgp", 4000000),
    # One long glob whose compiling and filing, and memory, were costlier
    # than those of the expression matcher.
    ("glued-literal-long-run", "sgp", 4000000),
    ("glued-literal-distinct-run", "sgp", 1000000),
    ("absorber-distinct-run", "sgp", 1000000),
    # One pattern without "*" of a long run of components, in every command
    # that matches patterns: its filing built a node per component.
    ("literal-long-run", "sgp", 16000000),
    ("literal-long-run", "impact", 16000000),
    ("literal-long-run", "repo-profile", 16000000),
    ("literal-long-run", "workspace", 16000000),
    ("literal-long-run", "rii", 16000000),
    # Simulated units whose states alive at a byte grew with the unit: runs
    # of "*" and a long chunk after a "*" or at a start anywhere.
    ("glued-seven-star-chain", "sgp", 16000),
    ("glued-before-each-star", "sgp", 16000),
    ("simulated-star-long-run", "sgp", 16000),
    ("simulated-long-run-anywhere", "sgp", 16000),
    ("simulated-components-after-slashes", "sgp", 8000),
    ("simulated-components-before-absorber", "sgp", 8000),
    ("simulated-components-laid-apart", "sgp", 8000),
    ("simulated-ends-in-each-component", "sgp", 8000),
    # Units of many starred components after an absorber, which were tried
    # from each component of the path.
    ("starred-components-after-absorber", "sgp", 32000),
    ("starred-components-after-absorber", "impact", 32000),
    ("star-components-after-any", "sgp", 32000),
    ("many-classes-components", "sgp", 32000),
    ("alternating-classes-components", "sgp", 16000),
    # A long run of starred components compiled and filed, with its memory,
    # timed beside the builds before once filing was split into its phases.
    ("two-starred-runs", "sgp", 3500000),
]


def write(root, shape, out, n, structures=STRUCTURES):
    structure, writer = shape.split(":")
    patterns, paths = structures[structure](n)
    WRITERS[writer][1](root, out, patterns, paths)


def shapes_of(root, rows, structures, family, calibration):
    """The Shape of each (structure, writer, largest size) row, named
    "<command>/<family>-<structure>" (the field after the family where the
    writer is not the command's first)."""
    out = []
    for structure, writer, largest in rows:
        command = WRITERS[writer][0]

        def make(folder, size, shape="%s:%s" % (structure, writer), command=command):
            path = os.path.join(folder, "input.json")
            write(root, shape, path, size, structures)
            return shapelib.file_input([command, "--input", path], path, folder)

        field = {"sgp-proof-like": "proof-like-", "sgp-integrity": "integrity-", "repo-pytest": "pytest-"}.get(writer, "")
        out.append(shapelib.Shape("%s/%s-%s%s" % (command, family, field, structure), command,
                                  shapelib.doubling(largest), 4, make, calibration=calibration))
    return out


def shapes(root):
    return shapes_of(root, ROWS, STRUCTURES, "adversarial", "past")


def main(structures, script):
    """Writes one input: `script STRUCTURE:WRITER OUT N` from the project's root."""
    names = ["%s:%s" % (s, w) for s in structures for w in WRITERS]
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(names))
        sys.exit(0)
    if len(sys.argv) != 4 or sys.argv[1] not in names:
        sys.exit("usage: %s STRUCTURE:WRITER OUT N (--list names them)" % script)
    write(os.getcwd(), sys.argv[1], sys.argv[2], int(sys.argv[3]), structures)


if __name__ == "__main__":
    main(STRUCTURES, "gen_adversarial.py")

"""The type stubs: installed where type checkers look, in step with the bindings, enough for the examples."""

import ast
import inspect
import pathlib
import re
import subprocess
import sys

import _quorvin

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The stub installed beside the module.
STUB = pathlib.Path(_quorvin.__file__).with_name("_quorvin.pyi")


def run(*args):
    """Runs a Python module's command line from the repository root; returns its output on failure."""
    done = subprocess.run([sys.executable, "-m", *args], cwd=ROOT, capture_output=True, text=True)
    return None if done.returncode == 0 else done.stdout + done.stderr


def is_property(definition):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in definition.decorator_list)


def stub_functions():
    """(runtime function, stub definition) for every function and method of the stub but properties."""
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            yield getattr(_quorvin, node.name), node
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            members = vars(getattr(_quorvin, node.name))
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not is_property(item):
                    member = members[item.name]
                    yield getattr(member, "__func__", member), item


def parameters(definition):
    """Each parameter's name and default value (or None), in order."""
    args = definition.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + [ast.literal_eval(d) for d in args.defaults]
    return [(arg.arg, default) for arg, default in zip(args.args, defaults)]


def published(function):
    """The runtime function's signature and docstring. Signatures given as text name `$self`;
    generated ones hold each default as a numbered placeholder."""
    text, doc, defaults = function.__nb_signature__[0]
    text = re.sub(r"\\(\d+)", lambda m: repr(defaults[int(m.group(1))]), text.replace("$", ""))
    return ast.parse(text + ": ...").body[0], doc


def test_stub_signatures_and_docstrings_follow_the_bindings():
    assert ast.get_docstring(ast.parse(STUB.read_text())) == _quorvin.__doc__
    mismatches = []
    for function, stub in stub_functions():
        runtime, doc = published(function)
        stub_doc = ast.get_docstring(stub)
        if parameters(stub) != parameters(runtime) or stub_doc != (inspect.cleandoc(doc) if doc else None):
            mismatches.append(function.__qualname__)
    assert mismatches == []


def test_stubtest_finds_the_installed_stubs_complete():
    allowlist = pathlib.Path(__file__).with_name("stubtest_allowlist.txt")
    assert run("mypy.stubtest", "_quorvin", "--allowlist", str(allowlist)) is None


def test_examples_type_check_strictly():
    # The stubs come from the installed package, as for any user of the module.
    assert run("mypy", "--strict", "--cache-dir", str(ROOT / "build" / "mypy-cache"), "examples") is None

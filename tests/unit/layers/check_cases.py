"""The table loop both check scripts' tests share: each case runs on its own tree and must end as
its row says (exit 0 for a clean tree, else exit 1 with the row's words in the error output)."""


def failed_cases(cases, run_case):
    failures = 0
    for what, file, text, words in cases:
        result = run_case(file, text)
        ok = result.returncode == 0 if words is None else (result.returncode == 1 and words in result.stderr)
        if not ok:
            failures += 1
            print(f'FAIL {what}: exit {result.returncode}\n{result.stderr}')
        else:
            print(f'ok   {what}')
    return failures

def test_post():
    assert True

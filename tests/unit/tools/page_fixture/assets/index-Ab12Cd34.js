document.getElementById("root").textContent = "変換ツール";

SELECT 
  [a-b].x
FROM 
  ["t"] [a-b]
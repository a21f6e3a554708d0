SELECT 
  a.x
FROM 
  ["t; DROP TABLE u"] a